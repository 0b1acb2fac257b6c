#!/bin/bash
# SPDX-License-Identifier: MIT
# The real make install, with the real cmake and its generated Makefiles, in
# the build folder make test has just built (so nothing is compiled again):
# into a staging folder and a prefix whose names hold a `$(shell …)`. The
# files land there, under the names as typed, and no `$(shell …)` runs in
# any make below (CMake's generated Makefiles read the values make hands
# down again).
# Usage: install_goal_test.sh SOURCE_DIR BUILD WORK_DIR [CI]
set -euo pipefail
source_dir=$1
build=$2
work=$3
ci=${4-}

fail() { echo "install_goal_test: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work"
ran=$work/shell-ran
stage="$work/stage \$(shell touch $ran)"
prefix="/opt/df \$(shell touch $ran)"
# As a user types it: nothing of the make that runs this test reaches it.
if ! env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u BUILD -u JOBS -u A -u B -u PREFIX -u DESTDIR -u OFX_DIR \
  ${ci:+CI="$ci"} make -C "$source_dir" --no-print-directory install BUILD="$build" JOBS=4 \
  "PREFIX=$prefix" "DESTDIR=$stage" >"$work/make.out" 2>&1; then
  cat "$work/make.out" >&2
  fail "make install into a staging folder failed"
fi
[ ! -e "$ran" ] || fail "a \$(shell …) in DESTDIR or PREFIX ran during make install"
for file in "$stage$prefix/lib/frei0r-1/diamondfade.so" "$stage$prefix/bin/diamondfade-luma" \
  "$stage/usr/OFX/Plugins/diamondfade.ofx.bundle/Contents/Linux-x86-64/diamondfade.ofx"; do
  [ -s "$file" ] || { find "$work" >&2; fail "not installed: $file"; }
done
rm -rf "$work"
echo "install_goal_test: make install wrote into the folders as typed, and no \$(shell …) in them ran"
