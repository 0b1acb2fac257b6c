#!/bin/sh
# SPDX-License-Identifier: MIT
# Renders the default transition with the preview host into build/demo/:
# every frame as PNG and a contact sheet (in frames/), an animated GIF, and a
# video transition between two generated clips by tools/transition-video,
# which has melt (MLT) render it with the frei0r plug-in, and a sheet of the
# choices' presets drawn by melt too.
# Usage: tools/demo.sh WIN_BUILD_DIR OUT_DIR [FREI0R_DIR]
# FREI0R_DIR holds diamondfade.so (default: the native build beside
# WIN_BUILD_DIR, linux/frei0r-1).
# Pictures of your own come in the environment, A and B (make demo A=… B=…
# puts them there), so that names with spaces stay whole.
set -eu
win_build=$1
out=$2
frei0r_dir=${3:-$(dirname "$win_build")/linux/frei0r-1}
a=${A-}
b=${B-}
if { [ -n "$a" ] && [ -z "$b" ]; } || { [ -z "$a" ] && [ -n "$b" ]; }; then
  echo "demo: give both pictures, A=… and B=…, or neither" >&2
  exit 2
fi

export WINEPREFIX="$PWD/$win_build/wineprefix"
# shellcheck source=cmake/wine-env.sh
. cmake/wine-env.sh
sh cmake/wine-prefix.sh

bin="$win_build/bin"
frames=25
mkdir -p "$out"

echo "== The plug-in describes itself (as a Big5 process, code page 950):"
LC_ALL=zh_TW.Big5 wine "$bin/fxhost.exe" info "$bin/diamondfade.dll"

echo "== Rendering $frames frames"
if [ -n "$a" ]; then
  wine "$bin/fxhost.exe" render "$bin/diamondfade.dll" "$a" "$b" --frames "$frames" -o "$out/frames"
else
  wine "$bin/fxhost.exe" render "$bin/diamondfade.dll" --frames "$frames" -o "$out/frames"
fi

echo "== Animated GIF"
ffmpeg -y -loglevel error -framerate 10 -i "$out/frames/frame_%03d.png" \
  -vf "split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse" -f gif "$out/transition.gif.part"
mv "$out/transition.gif.part" "$out/transition.gif"

echo "== A transition between two generated video clips, rendered by melt (MLT)"
clips="$out/clips"
mkdir -p "$clips"
# Each clip's picture and sound last exactly 3 s.
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "testsrc2=s=640x360:r=25:d=3" \
  -f lavfi -i "sine=f=330:d=3" -c:v libx264 -pix_fmt yuv420p -c:a aac "$clips/a.mp4"
ffmpeg -hide_banner -loglevel error -nostdin -y -f lavfi -i "mandelbrot=s=640x360:r=25,trim=duration=3" \
  -f lavfi -i "sine=f=550:d=3" -c:v libx264 -pix_fmt yuv420p -c:a aac "$clips/b.mp4"
# The tool takes the plug-in of these sources' build/linux first, else FREI0R_PATH.
FREI0R_PATH=$(cd "$frei0r_dir" 2>/dev/null && pwd) || FREI0R_PATH=$frei0r_dir
export FREI0R_PATH
tools/transition-video "$clips/a.mp4" "$clips/b.mp4" -o "$out/transition.mp4" --duration 1.5

echo "== The choices: the picture without them and each preset, drawn by melt"
# Its A and B are the contact sheet's: the first frame and the last.
python3 tools/choices_sheet.py "$out/choices.png" "$out/frames/frame_000.png" \
  "$out/frames/frame_$(printf %03d $((frames - 1))).png"

echo
echo "Frames:        $out/frames/frame_000.png ... frame_$(printf %03d $((frames - 1))).png"
echo "Contact sheet: $out/frames/contact-sheet.png"
echo "Animation:     $out/transition.gif"
echo "Video:         $out/transition.mp4 (clips in $clips/)"
echo "Choices:       $out/choices.png"
