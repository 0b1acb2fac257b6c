#!/bin/sh
# SPDX-License-Identifier: MIT
# The real-host check, outside make test: Natron's NatronRenderer (built from
# its sources) renders Diamond Fade between two float pictures, read and
# written by openfx-io's PFM plug-ins, and each frame is compared with the
# model. Xvfb gives Natron the display it needs at start; it is started here
# and stopped by its process id.
# Usage: natron_check.sh NATRON_RENDERER IO_PLUGIN_DIR OFX_BUNDLE_PARENT PFM_CHECK WORK_DIR
#   IO_PLUGIN_DIR holds IO.ofx.bundle (openfx-io, with its PFM plug-ins);
#   OFX_BUNDLE_PARENT holds diamondfade.ofx.bundle (e.g. build/linux);
#   PFM_CHECK is natron_pfm_check (build/linux/tests/ofx/natron_pfm_check).
set -eu
renderer=$1
io_dir=$2
bundle_dir=$3
pfm_check=$4
work=$5
here=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$work"
display=:$((90 + $$ % 9))
Xvfb "$display" -screen 0 640x480x24 >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true' EXIT INT TERM
sleep 2

# One frame: NatronRenderer at a progress, with FADE_CHOICES (host values,
# empty for the defaults), compared with the model.
render_and_compare() {
  progress=$1
  choices=$2
  rm -f "$work/out.pfm"
  DISPLAY=$display OCIO=$here/raw.ocio FADE_DIR=$work FADE_PROGRESS=$progress \
    FADE_CHOICES=$choices OFX_PLUGIN_PATH=$io_dir:$bundle_dir \
    "$renderer" -w Write1 1-1 "$here/render_fade.py" >"$work/natron.log" 2>&1 ||
    echo "NatronRenderer exited with $? (frame $size at $progress, choices '$choices')"
  grep '^CHECK:' "$work/natron.log" | sort -u
  # shellcheck disable=SC2086
  "$pfm_check" compare "$work/a.pfm" "$work/b.pfm" "$work/out.pfm" "$progress" $choices ||
    failed=1
}

failed=0
for size in "97 61" "1283 721"; do
  # shellcheck disable=SC2086
  "$pfm_check" make "$work/a.pfm" "$work/b.pfm" $size
  for progress in 0.0 0.23 0.37 0.5 0.81 1.0; do
    render_and_compare "$progress" ""
  done
  # The choices: softness, outer ring first, rings, centre (fractions, Y
  # from the top) and easing.
  for choices in "0.5 0 8 0.5 0.5 0" "0 1 8 0.5 0.5 0" "0.25 0 32 0.5 0.5 0" \
    "0 0 16 0 0 0" "0.25 0 8 0.5 0.5 3" "1 1 10 0.3 0.7 2"; do
    render_and_compare 0.37 "$choices"
    render_and_compare 0.81 "$choices"
  done
done
exit "$failed"
