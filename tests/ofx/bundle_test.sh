#!/bin/sh
# SPDX-License-Identifier: MIT
# The OpenFX bundle as hosts look for it: a folder
# diamondfade.ofx.bundle/Contents/Linux-x86-64/diamondfade.ofx exporting
# only the two OFX entry points, and the icon in Contents/Resources named by
# the plug-in's identifier.
# Usage: bundle_test.sh BUNDLE_DIR
set -eu
bundle=$1
binary=$bundle/Contents/Linux-x86-64/diamondfade.ofx
icon=$bundle/Contents/Resources/org.diamondfade.DiamondFade.png

fail() { echo "bundle_test: $*" >&2; exit 1; }

[ "$(basename "$bundle")" = diamondfade.ofx.bundle ] || fail "the bundle folder is $(basename "$bundle")"
[ -f "$binary" ] || fail "no $binary"
exports=$(nm -D --defined-only "$binary" | awk '$2 ~ /^[TDBRW]$/ { print $3 }' | sort | tr '\n' ' ')
[ "$exports" = "OfxGetNumberOfPlugins OfxGetPlugin " ] || fail "exports: $exports"

[ -f "$icon" ] || fail "no icon $icon"
# A PNG of 128 x 128 pixels, 8-bit RGBA.
signature=$(od -An -tx1 -N8 "$icon" | tr -d ' \n')
[ "$signature" = 89504e470d0a1a0a ] || fail "the icon is not a PNG"
header=$(od -An -tx1 -j16 -N10 "$icon" | tr -d ' \n')
[ "$header" = 00000080000000800806 ] || fail "the icon's header is $header"
echo "bundle_test: layout, exports and icon as hosts expect"
