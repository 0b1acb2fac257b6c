#!/bin/sh
# SPDX-License-Identifier: MIT
# The frei0r transitions side by side in the same host: melt mixes two colour
# clips through each transition to a null consumer that asks for RGBA (so no
# colour conversion is timed), one rendering thread, best of three runs; the
# same mix without a transition is the baseline the report subtracts.
# Usage: bench/melt_bench.sh PLUGIN_DIR OUT.tsv
# Lines: melt, transition, width, height, frames, seconds.
set -eu
plugin_dir=$1
out=$2
# Ours first in the list, then Debian's frei0r-plugins.
export FREI0R_PATH="$plugin_dir:/usr/lib/frei0r-1"

. "$(dirname "$0")/timing.sh"

# The stock transitions take their first parameter by index; each goes from
# 0 to 1 over the mix, as ours does. composition has none.
mix_with() {  # mix_with PROFILE FRAMES [MIXER PROPERTY...]
  profile=$1
  frames=$2
  shift 2
  last=$((frames - 1))
  melt -profile "$profile" color:0xff2020ff "out=$last" color:0x2020ffff "out=$last" \
    -mix "$frames" "$@" -consumer null real_time=-1 terminate_on_pause=1 mlt_image_format=rgba
}

: >"$out"
for size in atsc_1080p_25:1920:1080:100 uhd_2160p_25:3840:2160:40; do
  IFS=: read -r profile width height frames <<EOF_SIZE
$size
EOF_SIZE
  record() {  # record NAME [MIXER PROPERTY...]
    name=$1
    shift
    seconds=$(best_of_3 mix_with "$profile" "$frames" "$@")
    printf 'melt\t%s\t%s\t%s\t%s\t%s\n' "$name" "$width" "$height" "$frames" "$seconds" >>"$out"
  }
  record none
  record frei0r.diamondfade -mixer frei0r.diamondfade "progress=0=0;-1=1"
  record frei0r.xfade0r -mixer frei0r.xfade0r "0=0=0;-1=1"
  record frei0r.blend -mixer frei0r.blend "0=0=0;-1=1"
  record frei0r.cairoblend -mixer frei0r.cairoblend "0=0=0;-1=1"
  record frei0r.composition -mixer frei0r.composition
done
