#!/bin/sh
# Renders the default transition with the preview host into build/demo/:
# every frame as PNG, a contact sheet and an animated GIF.
# Usage: tools/demo.sh WIN_BUILD_DIR OUT_DIR [A.png B.png]
set -eu
win_build=$1
out=$2
shift 2

export WINEPREFIX="$PWD/$win_build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
sh cmake/wine-prefix.sh

bin="$win_build/bin"
frames=25
mkdir -p "$out"

echo "== The plug-in describes itself (as a Big5 process, code page 950):"
LC_ALL=zh_TW.Big5 wine "$bin/fxhost.exe" info "$bin/diamondfade.dll"

echo "== Rendering $frames frames"
wine "$bin/fxhost.exe" render "$bin/diamondfade.dll" "$@" --frames "$frames" -o "$out"

echo "== Animated GIF"
ffmpeg -y -loglevel error -framerate 10 -i "$out/frame_%03d.png" \
  -vf "split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse" -f gif "$out/transition.gif.part"
mv "$out/transition.gif.part" "$out/transition.gif"

echo
echo "Frames:        $out/frame_000.png ... frame_$(printf %03d $((frames - 1))).png"
echo "Contact sheet: $out/contact-sheet.png"
echo "Animation:     $out/transition.gif"
