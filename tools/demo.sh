#!/bin/sh
# SPDX-License-Identifier: MIT
# Renders the default transition into OUT_DIR with the frei0r plug-in in melt
# (MLT), which draws the DLL's picture from the same renderer: every frame as
# PNG and a contact sheet (in frames/), an animated GIF, a video transition
# between two generated clips by tools/transition-video, and a sheet of the
# choices' presets.
# Usage: tools/demo.sh FREI0R_DIR OUT_DIR
# FREI0R_DIR holds diamondfade.so. Pictures of your own come in the
# environment, A and B (make demo A=… B=… puts them there), so that names
# with spaces stay whole.
set -eu
frei0r_dir=$1
out=$2
a=${A-}
b=${B-}
if { [ -n "$a" ] && [ -z "$b" ]; } || { [ -z "$a" ] && [ -n "$b" ]; }; then
  echo "demo: give both pictures, A=… and B=…, or neither" >&2
  exit 2
fi
for picture in "$a" "$b"; do
  [ -z "$picture" ] || [ -f "$picture" ] || { echo "demo: no picture '$picture'" >&2; exit 2; }
done

# The tools take the plug-in of these sources' build/linux first, else FREI0R_PATH.
FREI0R_PATH=$(cd "$frei0r_dir" && pwd)
export FREI0R_PATH
frames=25
work=$(mktemp -d "${TMPDIR:-/tmp}/diamond-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
ffmpeg() { command ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }

# melt's audio modules say at each start, in three lines, that no LADSPA
# plug-in is there, which a user need not read; everything else the command
# says is kept (but its blank lines).
quietly() {
  status=0
  "$@" 2>"$work/stderr" || status=$?
  grep -vx -e 'No LADSPA plugins were found!' -e 'Check your LADSPA_PATH environment variable.' -e '' \
    "$work/stderr" >&2 || true
  return $status
}

# The pictures as clips of one frame repeated, lossless, at A's size (even,
# as the video encoders need); B is scaled to it. Without pictures of the
# user's own, two generated ones: a warm gradient, and a cool one with
# stripes.
if [ -n "$a" ]; then
  size=$(command ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0:s=x "$a")
  width=$((${size%x*} / 2 * 2))
  height=$((${size#*x} / 2 * 2))
  ffmpeg -i "$a" -frames:v 1 "$work/a.png"
  ffmpeg -i "$b" -frames:v 1 "$work/b.png"
else
  width=640
  height=360
  ffmpeg -f lavfi -i "gradients=s=${width}x$height:c0=0xf6c445:c1=0xc2410c:type=radial:speed=0.00001" \
    -frames:v 1 "$work/a.png"
  ffmpeg -f lavfi -i "gradients=s=${width}x$height:c0=0x12305a:c1=0x5ab0e0:speed=0.00001,drawgrid=w=32:h=${height}:t=12:c=0x0b1f3a" \
    -frames:v 1 "$work/b.png"
fi
for clip in a b; do
  ffmpeg -loop 1 -i "$work/$clip.png" -frames:v "$frames" -r 25 \
    -vf "scale=$width:$height:flags=lanczos,format=bgr0" -c:v ffv1 -pix_fmt bgr0 "$work/$clip.mkv"
done
cat >"$work/profile" <<PROFILE
description=demo
width=$width
height=$height
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=$width
display_aspect_den=$height
frame_rate_num=25
frame_rate_den=1
colorspace=709
PROFILE

echo "== Rendering $frames frames with the frei0r plug-in in melt"
rm -rf "$out/frames"
mkdir -p "$out/frames"
# A mix as long as the clips: its frame k is progress k / (frames - 1).
quietly melt -silent -profile "$work/profile" "$work/a.mkv" "out=$((frames - 1))" \
  "$work/b.mkv" "out=$((frames - 1))" -mix "$frames" -mixer frei0r.diamondfade "progress=0=0;-1=1" \
  -consumer "avformat:$out/frames/frame_%03d.png" f=image2 vcodec=png an=1 real_time=-1 start_number=0 \
  </dev/null

echo "== Contact sheet and animated GIF"
ffmpeg -framerate 25 -i "$out/frames/frame_%03d.png" -vf "scale=iw/2:-2,tile=5x5:padding=4:margin=4:color=white" \
  -frames:v 1 "$out/frames/contact-sheet.part.png"
mv "$out/frames/contact-sheet.part.png" "$out/frames/contact-sheet.png"
ffmpeg -framerate 10 -i "$out/frames/frame_%03d.png" \
  -vf "split[s0][s1];[s0]palettegen[p];[s1][p]paletteuse" -f gif "$out/transition.gif.part"
mv "$out/transition.gif.part" "$out/transition.gif"

echo "== A transition between two generated video clips, rendered by melt (MLT)"
clips="$out/clips"
mkdir -p "$clips"
# Each clip's picture and sound last exactly 3 s.
ffmpeg -f lavfi -i "testsrc2=s=640x360:r=25:d=3" \
  -f lavfi -i "sine=f=330:d=3" -c:v libx264 -pix_fmt yuv420p -c:a aac "$clips/a.mp4"
ffmpeg -f lavfi -i "mandelbrot=s=640x360:r=25,trim=duration=3" \
  -f lavfi -i "sine=f=550:d=3" -c:v libx264 -pix_fmt yuv420p -c:a aac "$clips/b.mp4"
tools/transition-video "$clips/a.mp4" "$clips/b.mp4" -o "$out/transition.mp4" --duration 1.5

echo "== The choices: the picture without them and each preset"
# Its A and B are the contact sheet's: the first frame and the last.
quietly python3 tools/choices_sheet.py "$out/choices.png" "$out/frames/frame_000.png" \
  "$out/frames/frame_$(printf %03d $((frames - 1))).png"

echo
echo "Frames:        $out/frames/frame_000.png ... frame_$(printf %03d $((frames - 1))).png"
echo "Contact sheet: $out/frames/contact-sheet.png"
echo "Animation:     $out/transition.gif"
echo "Video:         $out/transition.mp4 (clips in $clips/)"
echo "Choices:       $out/choices.png"
echo "The DLL's own frames (fxhost under Wine): make demo-dll; the page in the browser: make web"
