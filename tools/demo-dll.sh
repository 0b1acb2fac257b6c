#!/bin/sh
# SPDX-License-Identifier: MIT
# Renders the default transition with the Windows DLL itself, in the preview
# host (fxhost) under Wine, into OUT_DIR: every frame as PNG and fxhost's
# contact sheet (in frames/), and an animated GIF.
# Usage: tools/demo-dll.sh WIN_BUILD_DIR OUT_DIR
# Pictures of your own come in the environment, A and B (make demo-dll A=…
# B=… puts them there), so that names with spaces stay whole.
set -eu
win_build=$1
out=$2
a=${A-}
b=${B-}
if { [ -n "$a" ] && [ -z "$b" ]; } || { [ -z "$a" ] && [ -n "$b" ]; }; then
  echo "demo-dll: give both pictures, A=… and B=…, or neither" >&2
  exit 2
fi

export WINEPREFIX="$PWD/$win_build/wineprefix"
# shellcheck source=cmake/wine-env.sh
. cmake/wine-env.sh
sh cmake/wine-prefix.sh

bin="$win_build/bin"
frames=25
mkdir -p "$out"

echo "== Rendering $frames frames with $bin/diamondfade.dll in fxhost (under Wine)"
if [ -n "$a" ]; then
  wine "$bin/fxhost.exe" render "$bin/diamondfade.dll" "$a" "$b" --frames "$frames" -o "$out/frames"
else
  wine "$bin/fxhost.exe" render "$bin/diamondfade.dll" --frames "$frames" -o "$out/frames"
fi

echo "== Animated GIF"
ffmpeg -y -loglevel error -nostdin -framerate 10 -i "$out/frames/frame_%03d.png" \
  -vf "split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse" -f gif "$out/transition.gif.part"
mv "$out/transition.gif.part" "$out/transition.gif"

echo
echo "Frames:        $out/frames/frame_000.png ... frame_$(printf %03d $((frames - 1))).png"
echo "Contact sheet: $out/frames/contact-sheet.png"
echo "Animation:     $out/transition.gif"
echo "What the DLL says of itself: wine $bin/fxhost.exe info $bin/diamondfade.dll"
