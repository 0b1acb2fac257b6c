#!/bin/sh
# SPDX-License-Identifier: MIT
# Debian 12's own arm64 packages unpacked into one folder, made once per
# machine and kept outside the clone: the arm64 build compiles and links
# against it (zlib, libobs, GoogleTest, frei0r.h), dpkg-shlibdeps reads its
# package database for the arm64 package's Depends, and the tests run
# Debian's arm64 melt from it under qemu-aarch64.
#
# Usage: arm64-root.sh [--check] [ROOT]
#   (default ROOT: /var/cache/diamondfade/arm64-bookworm)
#   --check: exit 0 when the root is complete, 1 when it is still to make.
# Prints the root's folder on the last line. As root, with the apt mirror of
# this machine's own sources reachable. A root that is complete (its stamp is
# there) is used as it is; a half-made one is made again.
set -eu

check_only=no
if [ "${1-}" = --check ]; then
  check_only=yes
  shift
fi
root=${1:-/var/cache/diamondfade/arm64-bookworm}
packages=melt,frei0r-plugins,frei0r-plugins-dev,libmlt7,libmlt-data,libobs-dev,zlib1g-dev,libgtest-dev
stamp=$root/.diamondfade-root
# Written into the stamp: a root made for another list, or by an older form
# of this script, is made again.
want="4 packages $packages"

if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  [ "$check_only" = yes ] || echo "$root"
  exit 0
fi
[ "$check_only" = no ] || exit 1
[ "$(id -u)" = 0 ] || { echo "arm64-root.sh: run as root to make $root (debootstrap)" >&2; exit 2; }
command -v debootstrap >/dev/null || { echo "arm64-root.sh: needs debootstrap" >&2; exit 2; }

# The mirror of this machine's own Debian sources, as the other roots use.
mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2>/dev/null |
  grep -v -- '-security' | head -n 1)
[ -n "$mirror" ] || mirror=$(sed -n 's/^deb \(\[[^]]*\] \)\{0,1\}\([^ ]*\) .*/\2/p' /etc/apt/sources.list 2>/dev/null |
  grep -v -- '-security' | head -n 1)
[ -n "$mirror" ] || { echo "arm64-root.sh: no Debian mirror in /etc/apt" >&2; exit 2; }

started=$(date +%s)
rm -rf "$root"
mkdir -p "$root"
echo "arm64-root.sh: fetching Debian's arm64 packages into $root (once per machine, a few minutes)" >&2
debootstrap --foreign --arch=arm64 --variant=minbase --include="$packages" bookworm "$root" "$mirror" >&2

# Nothing can run the packages' install scripts here (no arm64 CPU, no
# binfmt_misc): each package is unpacked as it is, and recorded in a dpkg
# database of the root's own, so that dpkg-query and dpkg-shlibdeps can tell
# which package holds a library and what its symbols need. Each file is
# listed twice, as the package names it and as it lies here under the root,
# which is the name dpkg-shlibdeps finds it by (-l ROOT/...).
admin=$root/var/lib/dpkg
mkdir -p "$admin/info" "$admin/updates"
: >"$admin/status"
control=$(mktemp -d)
trap 'rm -rf "$control"' EXIT
for deb in "$root"/var/cache/apt/archives/*.deb; do
  dpkg-deb -x "$deb" "$root"
  name=$(dpkg-deb -f "$deb" Package)
  rm -rf "${control:?}"/*
  dpkg-deb -e "$deb" "$control"
  for file in shlibs symbols triggers; do
    [ -f "$control/$file" ] && cp "$control/$file" "$admin/info/$name.$file"
  done
  dpkg-deb --fsys-tarfile "$deb" | tar -t | sed 's|^\.||; s|\(.\)/$|\1|; s|^/$|/.|' >"$control/list"
  { cat "$control/list"; grep -v '^/\.$' "$control/list" | sed "s|^|$root|"; } >"$admin/info/$name.list"
  { sed '/^Status:/d; /^$/d' "$control/control"; echo "Status: install ok installed"; echo; } >>"$admin/status"
done
# Links that name an absolute path would lead out of the root, to this
# machine's own files (libz.so to the amd64 libz.so.1, or to nothing, and the
# linker would take libz.a instead): each is made relative, inside the root.
find "$root" -type l | while IFS= read -r link; do
  target=$(readlink "$link")
  case $target in
    /*) ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$root$target")" "$link" ;;
  esac
done
# No install script made these links; without them the avformat module fails
# to load and melt waits for ever.
lib=$root/usr/lib/aarch64-linux-gnu
for name in libblas.so.3 liblapack.so.3; do
  if [ ! -e "$lib/$name" ]; then
    found=$(find "$lib" -name "$name" -path '*/blas/*' -o -name "$name" -path '*/lapack/*' | head -n 1)
    [ -n "$found" ] && ln -s "${found#"$lib"/}" "$lib/$name"
  fi
done
echo "$want" >"$stamp"
echo "arm64-root.sh: made in $(($(date +%s) - started)) s" >&2
echo "$root"
