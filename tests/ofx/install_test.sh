#!/bin/sh
# SPDX-License-Identifier: MIT
# make install's OpenFX part, staged with DESTDIR: the bundle lands as a
# folder in /usr/OFX/Plugins, or in the absolute folder OFX_DIR names, with
# the very binary and icon the build made; a relative OFX_DIR is refused
# before anything (the frei0r plug-in included) is installed.
# Usage: install_test.sh BUILD_DIR WORK_DIR
set -eu
build=$1
work=$2

fail() { echo "install_test: $*" >&2; exit 1; }

bundle=diamondfade.ofx.bundle
files="Contents/Linux-x86-64/diamondfade.ofx Contents/Resources/org.diamondfade.DiamondFade.png"

check_bundle() {
  for file in $files; do
    cmp "$build/$bundle/$file" "$1/$bundle/$file" || fail "$1/$bundle/$file is not the built file"
  done
  [ -x "$1/$bundle/Contents/Linux-x86-64/diamondfade.ofx" ] || fail "the binary lost its mode"
}

rm -rf "$work"
DESTDIR=$work/system cmake --install "$build" --prefix /usr >/dev/null
check_bundle "$work/system/usr/OFX/Plugins"

DESTDIR=$work/user OFX_DIR="/home/some one/ofx plug-ins" cmake --install "$build" --prefix /usr >/dev/null
check_bundle "$work/user/home/some one/ofx plug-ins"
[ ! -e "$work/user/usr/OFX" ] || fail "OFX_DIR given, yet the bundle went to /usr/OFX too"

if DESTDIR=$work/relative OFX_DIR=ofx cmake --install "$build" --prefix /usr >"$work/relative.log" 2>&1; then
  fail "a relative OFX_DIR was accepted"
fi
grep -q "OFX_DIR must be an absolute folder" "$work/relative.log" || fail "no clear message for a relative OFX_DIR"
[ ! -e "$work/relative" ] || fail "a relative OFX_DIR was refused only after installing: $(find "$work/relative" -type f | head -1)"
rm -rf "$work"
echo "install_test: the bundle installs as a folder in /usr/OFX/Plugins or OFX_DIR"
