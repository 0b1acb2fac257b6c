#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs every benchmark on this machine and writes docs/benchmarks.md and the
# chart docs/benchmarks.png. Usage: bench/run.sh NATIVE_BENCH_BUILD WIN_BUILD
set -eu
native_build=$1
win_build=$2
out="$native_build/results"
# Every tier as NAME:DIAMONDFADE_DISABLE words, fastest first, as the build
# read them from the renderer's list.
tiers="$win_build/kernel_tiers.txt"
if [ ! -f "$tiers" ]; then
  echo "bench: $tiers not found: configure and build $win_build first (make win)" >&2
  exit 2
fi
mkdir -p "$out" docs
# How busy the shared machine was: noted before each stage and at the end.
: >"$out/load.txt"
note_load() { uptime >>"$out/load.txt"; }
export DIAMOND_OFX_BINARY="$native_build/diamondfade.ofx.bundle/Contents/Linux-x86-64/diamondfade.ofx"

note_load
echo "== Native core (Google Benchmark), then against its floor in paired rounds"
# Repetitions in random order, so that a slow spell of this shared machine
# spreads over all the benchmarks instead of hitting a few.
"$native_build/bench/diamond_native_bench" --benchmark_min_time=0.2 --benchmark_repetitions=5 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$out/native.json" --benchmark_out_format=json >/dev/null
note_load
"$native_build/bench/diamond_native_bench" --paired >"$out/paired.tsv"
note_load
echo "== The DLL through its export, under Wine, each kernel tier through DIAMONDFADE_DISABLE"
export WINEPREFIX="$PWD/$win_build/wineprefix"
# shellcheck source=cmake/wine-env.sh
. cmake/wine-env.sh
sh cmake/wine-prefix.sh
: >"$out/dll.tsv"
# The fastest tier (nothing disabled) also with the frames at one page
# offset and with the destination off the sources' alignment. The list comes
# in on a descriptor of its own rather than stdin, which Wine passes on.
while IFS=: read -r tier disabled <&3; do
  echo "   $tier: DIAMONDFADE_DISABLE=\"$disabled\""
  layouts=""
  [ -z "$disabled" ] && layouts=all-layouts
  # shellcheck disable=SC2086
  DIAMONDFADE_DISABLE="$disabled" wine "$win_build/bin/diamond_dll_bench.exe" \
    "$win_build/bin/diamondfade.dll" $layouts >>"$out/dll.tsv"
done 3<"$tiers"

note_load
echo "== FFmpeg xfade (diagtl), one thread"
. "$(dirname "$0")/timing.sh"
: >"$out/ffmpeg.tsv"
for size in 640x480:8 1920x1080:4 3840x2160:2; do
  dims=${size%%:*}
  duration=${size##*:}
  frames=$((duration * 25))
  colour_clip() { echo "color=c=$1:s=$dims:r=25:d=$duration,format=gbrp"; }
  common="-hide_banner -loglevel error -threads 1 -filter_threads 1 -filter_complex_threads 1"
  # shellcheck disable=SC2086
  with=$(best_of_3 ffmpeg $common -f lavfi -i "$(colour_clip red)" -f lavfi -i "$(colour_clip blue)" \
    -filter_complex "[0:v][1:v]xfade=transition=diagtl:duration=$duration:offset=0[v]" \
    -map "[v]" -f null -)
  # shellcheck disable=SC2086
  without=$(best_of_3 ffmpeg $common -f lavfi -i "$(colour_clip red)" -f lavfi -i "$(colour_clip blue)" \
    -filter_complex "[1:v]nullsink;[0:v]null[v]" -map "[v]" -f null -)
  echo "ffmpeg	xfade-diagtl	${dims%x*}	${dims#*x}	frames=$frames	$with	$without" >>"$out/ffmpeg.tsv"
done

note_load
echo "== The frei0r plug-in: its entry point, against its floor, and melt with the stock frei0r transitions"
# Repetitions in random order, so that a slow spell of a shared machine does
# not land on one benchmark alone.
"$native_build/bench/diamond_frei0r_bench" --benchmark_min_time=0.5 --benchmark_repetitions=5 \
  --benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
  --benchmark_format=json --benchmark_out="$out/frei0r.json" --benchmark_out_format=json >/dev/null
note_load
"$native_build/bench/diamond_frei0r_bench" --paired >>"$out/paired.tsv"
note_load
sh bench/melt_bench.sh "$native_build/frei0r-1" "$out/melt.tsv"

echo "== The OpenFX plug-in's render action through the test host, against its floor, 1 and 8 threads"
note_load
"$native_build/bench/diamond_ofx_bench" --paired >"$out/ofx-paired.tsv"
note_load
python3 bench/report.py "$out" docs
echo "Wrote docs/benchmarks.md and docs/benchmarks.png"
python3 bench/ofx_report.py "$out" docs/benchmarks-ofx.md
echo "Wrote docs/benchmarks-ofx.md"

echo "== tools/transition-video on a long clip, against a plain FFmpeg re-encode"
FREI0R_PATH="$(cd "$native_build" && pwd)/frei0r-1" python3 bench/transition_video.py \
  "$out/transition-video" docs/benchmarks-transition-video.md
echo "Wrote docs/benchmarks-transition-video.md"
