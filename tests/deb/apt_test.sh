#!/bin/bash
# SPDX-License-Identifier: MIT
# The Debian package as a user takes it: a new Debian 12 root (mmdebstrap,
# from this machine's own apt sources), `apt install ./PACKAGE.deb` there,
# which fetches its Depends; then Debian's melt finds the plug-in where it
# installed it, with no FREI0R_PATH, and renders every frame as the test
# model does (hosts_test.py melt-render, with and without choices); then
# `apt remove --purge` leaves none of the package's files or folders.
#
# Usage: apt_test.sh DEB WORK_DIR HOSTS_TEST
# The environment carries what hosts_test.py needs (MODEL_FRAME). As root,
# with the apt mirrors reachable. Prints the time each step took.
set -euo pipefail
deb=$(realpath "$1") work=$2 hosts_test=$3
here=$(cd "$(dirname "$0")" && pwd)
started=$(date +%s)
step() { printf 'apt test: %s (%d s)\n' "$1" $(($(date +%s) - started)); }
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
root=$work/root
in_root() { sh "$here/in_root.sh" "$root" - "$@"; }

sources=()
for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
  [ -s "$file" ] && sources+=("$file")
done
mmdebstrap --quiet --variant=apt bookworm "$root" "${sources[@]}"
cp /etc/resolv.conf "$root/etc/resolv.conf"
step "a new Debian 12 root"

cp "$deb" "$root/tmp/"
name=$(basename "$deb")
in_root apt-get update -q >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get update"; }
# The package as the README has users install it; melt to render with it.
in_root apt-get install -y -q "/tmp/$name" melt >>"$work/apt.log" 2>&1 ||
  { tail -n 30 "$work/apt.log"; fail "apt install ./$name"; }
# shellcheck disable=SC2016  # dpkg-query's own field syntax
in_root dpkg-query -W -f='${Status}\n' diamondfade | grep -qx "install ok installed" ||
  fail "apt did not install diamondfade"
step "apt install ./$name, melt"

# Every file of the package, as dpkg-deb lists it (folders end in /).
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\.||; s|/$||' | grep -v '^$' >"$work/contents"
while IFS= read -r path; do
  [ -e "$root$path" ] || fail "$path is not installed"
done <"$work/contents"

melt_work=$work/melt
mkdir -p "$melt_work"
MELT="sh $here/in_root.sh $root $melt_work melt" FREI0R_PATH='' \
  python3 "$hosts_test" melt-render "$melt_work"
step "Debian's melt rendered the installed plug-in's frames, the model's"

in_root apt-get remove --purge -y -q diamondfade >>"$work/apt.log" 2>&1 ||
  { tail -n 30 "$work/apt.log"; fail "apt remove --purge diamondfade"; }
left=""
# Folders other packages share (/usr, /usr/lib, ...) stay; nothing that only
# this package made may.
while IFS= read -r path; do
  [ -e "$root$path" ] || continue
  [ -d "$root$path" ] && in_root dpkg-query -S "$path" >/dev/null 2>&1 && continue
  left="$left $path"
done <"$work/contents"
[ -z "$left" ] || fail "apt remove --purge left:$left"
# shellcheck disable=SC2016  # dpkg-query's own field syntax
if in_root dpkg-query -W -f='${Status}\n' diamondfade 2>/dev/null | grep -q .; then
  fail "dpkg still knows diamondfade after the purge"
fi
step "apt remove --purge left nothing of the package"
rm -rf "$root"
