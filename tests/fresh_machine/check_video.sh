#!/bin/sh
# SPDX-License-Identifier: MIT
# Checks what tools/transition-video made of two clips: a picture and a
# sound, as long as both clips less the transition's overlap (to a frame),
# and every packet decodes without an error.
# Usage: check_video.sh OUT A B OVERLAP_SECONDS
set -eu
out=$1
a=$2
b=$3
overlap=$4

fail() { echo "check_video: $out: $*" >&2; exit 1; }
seconds() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }

streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$out" | sort | tr '\n' ' ')
[ "$streams" = "audio video " ] || fail "streams are '$streams', not a picture and a sound"
awk -v got="$(seconds "$out")" -v a="$(seconds "$a")" -v b="$(seconds "$b")" -v o="$overlap" \
  'BEGIN { want = a + b - o; exit !(got > want - 0.05 && got < want + 0.05) }' ||
  fail "lasts $(seconds "$out") s, not $(seconds "$a") + $(seconds "$b") - $overlap"
errors=$(ffmpeg -nostdin -v error -i "$out" -f null - 2>&1)
[ -z "$errors" ] || fail "does not decode cleanly: $errors"
echo "check_video: $out has a picture and a sound, lasts $(seconds "$out") s, decodes cleanly"
