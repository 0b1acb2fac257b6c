#!/bin/bash
# SPDX-License-Identifier: MIT
# The Debian package as a user takes it: a new Debian 12 root (mmdebstrap,
# from this machine's own apt sources), `apt install ./PACKAGE.deb` there,
# which fetches its Depends; then Debian's melt finds the plug-in where it
# installed it, with no FREI0R_PATH, and renders every frame as the test
# model does (frei0r/hosts_test.py melt-render, with and without choices);
# libobs, headless (Xvfb, llvmpipe), finds the module by its own search of
# the folders the package put it in and draws the model's frame
# (obs/obs_test.py installed-package); then `apt remove --purge` leaves none
# of the package's files or folders.
#
# Usage: apt_test.sh DEB WORK_DIR TESTS_DIR
# The environment names the tools: MODEL_FRAME (rgba_model_frame),
# PRESETS_TABLE (the shipped presets, which melt-render renders by name) and
# OBS_DRIVER (obs_frames, which runs in the root). As root, with the apt
# mirrors reachable. Prints the time each step took.
set -euo pipefail
# A user's make test has no root to make one with (mmdebstrap, chroot): the
# test says so and is skipped (77, ctest's SKIP_RETURN_CODE here).
if [ "$(id -u)" != 0 ]; then
  echo "apt test: skipped: making a new Debian root (mmdebstrap, chroot) needs root"
  exit 77
fi
deb=$(realpath "$1") work=$2 tests=$3
here=$(cd "$(dirname "$0")" && pwd)
started=$(date +%s)
step() { printf 'apt test: %s (%d s)\n' "$1" $(($(date +%s) - started)); }
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
root=$work/root
in_root() { sh "$here/in_root.sh" "$root" - "$@"; }
# The root is large (about 1 GB with OBS): it goes whatever happens. Nothing
# is mounted in it here (each command's mounts live in its own namespace).
trap 'rm -rf "$root"' EXIT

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
# The package as the README has users install it; melt and OBS (its own
# modules) to run it in, Mesa for libobs's OpenGL.
in_root apt-get install -y -q "/tmp/$name" melt obs-studio libgl1-mesa-dri >>"$work/apt.log" 2>&1 ||
  { tail -n 30 "$work/apt.log"; fail "apt install ./$name"; }
# shellcheck disable=SC2016  # dpkg-query's own field syntax
in_root dpkg-query -W -f='${Status}\n' diamondfade | grep -qx "install ok installed" ||
  fail "apt did not install diamondfade"
step "apt install ./$name, melt, obs-studio"

# Every file of the package, as dpkg-deb lists it (folders end in /).
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\.||; s|/$||' | grep -v '^$' >"$work/contents"
while IFS= read -r path; do
  [ -e "$root$path" ] || fail "$path is not installed"
done <"$work/contents"

# A program that runs its namesake in the root, the folders given shared.
wrapper() { # NAME SHARED COMMAND...
  local name=$1 shared=$2
  shift 2
  {
    echo '#!/bin/bash'
    printf 'exec sh %q %q %q' "$here/in_root.sh" "$root" "$shared"
    printf ' %q' "$@"
    echo ' "$@"'
  } >"$work/$name"
  chmod +x "$work/$name"
}

melt_work=$work/melt
mkdir -p "$melt_work"
wrapper melt-in-root "$melt_work" melt
MELT=$work/melt-in-root FREI0R_PATH='' python3 "$tests/frei0r/hosts_test.py" melt-render "$melt_work"
step "Debian's melt rendered the installed plug-in's frames, the model's"

obs_work=$work/obs
mkdir -p "$obs_work" /tmp/.X11-unix
driver=$(realpath "$OBS_DRIVER")
wrapper obs-in-root "$obs_work:/tmp/.X11-unix:$(dirname "$driver")" "$driver"
IN_ROOT_KEEP="DISPLAY HOME XDG_CONFIG_HOME LIBGL_ALWAYS_SOFTWARE GALLIUM_DRIVER" \
  OBS_FRAMES=$work/obs-in-root python3 "$tests/obs/obs_test.py" installed-package "$obs_work"
step "libobs found the installed module and drew the model's frame"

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
