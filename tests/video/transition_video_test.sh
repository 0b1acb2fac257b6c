#!/usr/bin/env bash
# tools/transition-video end to end: two generated clips through the real
# plug-in, checked for length, audio, one transition frame against the test
# model, and the refusals of bad input.
# Usage: transition_video_test.sh BIN_DIR WORK_DIR
set -euo pipefail
bin=$1
work=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
tool="$root/tools/transition-video"
export PLUGIN="$bin/diamondfade.dll" FXHOST="$bin/fxhost.exe"
rm -rf "$work" && mkdir -p "$work" && cd "$work"

failures=0
passes=0
check() {  # check NAME COMMAND...
  if "${@:2}"; then passes=$((passes + 1)); else echo "FAILED: $1" >&2; failures=$((failures + 1)); fi
}
ff() { ffmpeg -hide_banner -loglevel error -nostdin -y "$@"; }
count_frames() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}
duration_of() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
near() { awk "BEGIN { d = $1 - $2; exit !(d < 0.05 && d > -0.05) }"; }
frame_at() {  # frame_at CLIP INDEX OUT.raw
  ff -i "$1" -vf "select=eq(n\,$2)" -frames:v 1 -f rawvideo -pix_fmt bgr24 "$3"
}

# Clips: A with a tone, B silent; lossless so decoded frames are exact.
ff -f lavfi -i testsrc2=s=320x240:r=25:d=2 -f lavfi -i sine=f=440:d=2 \
  -c:v ffv1 -pix_fmt bgr0 -c:a flac -shortest a.mkv
ff -f lavfi -i mandelbrot=s=320x240:r=25 -t 2 -c:v ffv1 -pix_fmt bgr0 b.mkv
ff -f lavfi -i sine=f=220:d=2 tone-only.flac

# 50 + 50 frames with a transition of 10: 90 frames, 3.6 s.
"$tool" a.mkv b.mkv -o out.mkv --duration 0.4 --lossless 2>progress.txt
check "lossless output has 90 frames" test "$(count_frames out.mkv)" = 90
check "lossless output lasts 3.6 s" near "$(duration_of out.mkv)" 3.6
check "audio is there" test -n "$(ffprobe -v error -select_streams a:0 -show_entries stream=index -of csv=p=0 out.mkv)"
audio_length=$(ffprobe -v error -select_streams a:0 -show_entries packet=pts_time -of csv=p=0 out.mkv | tail -1)
check "audio lasts as long as the video" near "$audio_length" 3.55
check "progress bar shows frames and rate" grep -q "10/10 frames" progress.txt

# Transition frame 3 of 10 is output frame 40 + 3: A's frame 43 and B's 3.
frame_at a.mkv 43 a43.raw
frame_at b.mkv 3 b3.raw
frame_at out.mkv 43 out43.raw
WINEDEBUG=-all wine "$bin/diamond_model_frame.exe" a43.raw b3.raw 320 240 3 10 expected.raw
check "transition frame equals the model" cmp -s out43.raw expected.raw
frame_at out.mkv 39 out39.raw
frame_at a.mkv 39 a39.raw
check "frames before the transition are A" cmp -s out39.raw a39.raw

# The default encode: H.264 in MP4, same length.
"$tool" a.mkv b.mkv -o out.mp4 --duration 0.4 2>/dev/null
check "H.264 output has 90 frames" test "$(count_frames out.mp4)" = 90

# A common size and rate of the user's choosing.
"$tool" a.mkv b.mkv -o small.mkv --duration 0.4 --size 160x120 --fps 10 --lossless 2>/dev/null
check "--fps 10 gives 20 + 20 - 4 frames" test "$(count_frames small.mkv)" = 36
check "--size gives 160x120" test "$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 small.mkv)" = "160,120"

expect_refusal() {  # expect_refusal MESSAGE OUTPUT ARGS...
  local message=$1 output=$2
  shift 2
  if "$tool" "$@" -o "$output" 2>err.txt; then
    echo "FAILED: accepted: $*" >&2; failures=$((failures + 1)); return
  fi
  check "message '$message'" grep -q -- "$message" err.txt
  check "no output left for: $*" test ! -e "$output"
  check "no partial output left for: $*" test -z "$(ls "$(dirname "$output")" 2>/dev/null | grep partial || true)"
}
expect_refusal "missing.mkv: no such clip" bad1.mkv missing.mkv b.mkv
expect_refusal "shorter" bad2.mkv a.mkv b.mkv --duration 5
expect_refusal "has no video stream" bad3.mkv a.mkv tone-only.flac
expect_refusal "cannot be written" /nonexistent/dir/out.mkv a.mkv b.mkv
expect_refusal "--size: expected WxH" bad4.mkv a.mkv b.mkv --size big

echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
