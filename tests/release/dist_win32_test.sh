#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks the Windows release archive as a user would, checks its list of
# files and their sums, that it ships the very DLL and fxhost the tests ran
# against, and that fxhost, run under Wine from the unpacked folder as the
# README tells users, loads the DLL beside it, passes its selftest and gives
# the release version for itself and the fixed file version for the DLL.
#
# The OpenFX bundle's Win64 binary is in it when the build was given one
# (WIN64_OFX; "none" when not), with the icon; the luma maps are, when the
# build was given a Linux build's (LUMA_DIR; "none" when not), the very
# files of that build, which the unpacked diamondfade-luma.exe makes again
# byte for byte under Wine. The README lists every program and the maps.
#
# Usage: dist_win32_test.sh ARCHIVE BIN_DIR WIN64_OFX LUMA_DIR VERSION WORK_DIR
# shellcheck source=tests/release/dist_test_preamble.sh
source "$(dirname "${BASH_SOURCE[0]}")/dist_test_preamble.sh"

archive=$1
bin=$2
win64_ofx=$3
luma_dir=$4
version=$5
work=$6

fresh_unpack_folder "$archive" "$work" "$work"
archive=$(cd "$(dirname "$archive")" && pwd)/$(basename "$archive")
# libarchive, not the zip that packed it.
(cd "$work" && cmake -E tar xf "$archive")

listing=$(listing_of "$work")
bundle=OFX/diamondfade.ofx.bundle/Contents
icon=$bundle/Resources/org.diamondfade.DiamondFade.png
if [ "$win64_ofx" = none ]; then
  ofx_listing=""
  ofx_summed=""
else
  ofx_listing="./OFX ./OFX/diamondfade.ofx.bundle ./$bundle ./$bundle/Resources ./$icon \
./$bundle/Win64 ./$bundle/Win64/diamondfade.ofx "
  ofx_summed="$icon $bundle/Win64/diamondfade.ofx "
fi
maps="diamondfade-1080x1080.png diamondfade-1080x1920.png diamondfade-1440x1080.png \
diamondfade-1920x1080.png"
if [ "$luma_dir" = none ]; then
  luma_listing=""
  luma_summed=""
else
  luma_listing="./lumas $(for map in $maps; do printf './lumas/%s ' "$map"; done)"
  luma_summed="$(for map in $maps; do printf 'lumas/%s ' "$map"; done)"
fi
# With the Win64 build's OpenFX binary come its frei0r DLL and OBS module,
# with Kdenlive's description and presets.
win64_files="frei0r-1/diamondfade.dll kdenlive/frei0r.diamondfade.json \
kdenlive/transitions/frei0r_diamondfade.xml \
obs-studio/plugins/diamond-fade/bin/64bit/diamond-fade.dll \
obs-studio/plugins/diamond-fade/data/diamond_fade_transition.effect \
obs-studio/plugins/diamond-fade/data/presets.json \
obs-studio/plugins/diamond-fade/data/locale/en-US.ini"
win64_folders="frei0r-1 kdenlive kdenlive/transitions obs-studio obs-studio/plugins \
obs-studio/plugins/diamond-fade obs-studio/plugins/diamond-fade/bin \
obs-studio/plugins/diamond-fade/bin/64bit obs-studio/plugins/diamond-fade/data \
obs-studio/plugins/diamond-fade/data/locale"
[ "$win64_ofx" = none ] && win64_files="" && win64_folders=""
sorted_words() { printf '%s\n' "$@" | LC_ALL=C sort | tr '\n' ' '; }
# shellcheck disable=SC2046,SC2086  # lists of words
expected=$(sorted_words . ./LICENSE $ofx_listing ./README.txt ./SHA256SUMS ./diamondfade-luma.exe \
  ./diamondfade.dll ./fxhost.exe $luma_listing $(printf './%s ' $win64_files $win64_folders))
[ "$listing" = "$expected" ] || fail "the archive holds '$listing', not '$expected'"

summed=$(checked_sums "$work" SHA256SUMS)
# shellcheck disable=SC2046,SC2086  # lists of words
expected_summed=$(sorted_words LICENSE $ofx_summed README.txt diamondfade-luma.exe diamondfade.dll \
  fxhost.exe $luma_summed $win64_files)
# shellcheck disable=SC2086  # a list of words
[ "$(sorted_words $summed)" = "$expected_summed" ] || fail "SHA256SUMS covers '$summed'"
if [ "$win64_ofx" != none ]; then
  win64_build=${win64_ofx%/diamondfade.ofx.bundle/*}
  cmp "$win64_build/frei0r-1/diamondfade.dll" "$work/frei0r-1/diamondfade.dll"
  cmp "$win64_build/obs-plugins/diamond-fade/bin/64bit/diamond-fade.dll" \
    "$work/obs-studio/plugins/diamond-fade/bin/64bit/diamond-fade.dll"
fi

cmp "$bin/diamondfade.dll" "$work/diamondfade.dll"
cmp "$bin/fxhost.exe" "$work/fxhost.exe"
cmp "$bin/diamondfade-luma.exe" "$work/diamondfade-luma.exe"
[ "$win64_ofx" = none ] || cmp "$win64_ofx" "$work/$bundle/Win64/diamondfade.ofx"
grep -q "^Diamond Fade $version for Windows"$'\r'"\$" "$work/README.txt" ||
  fail "README.txt does not start with the version in Windows line ends"
grep -q "fxhost selftest diamondfade.dll" "$work/README.txt" ||
  fail "README.txt does not say how to check the DLL"
grep -q "^MIT License"$'\r'"\$" "$work/LICENSE" || fail "LICENSE is not the MIT licence"
# Each entry of the archive has its line in the README's list.
for named in diamondfade.dll fxhost.exe diamondfade-luma.exe 'lumas\diamondfade-*.png' \
  'OFX\diamondfade.ofx.bundle' 'frei0r-1\diamondfade.dll' 'kdenlive\transitions' \
  'obs-studio\plugins\diamond-fade' LICENSE SHA256SUMS; do
  grep -qxF -- "  $named"$'\r' "$work/README.txt" || grep -qF -- "  $named  " "$work/README.txt" ||
    fail "README.txt does not list $named"
done
grep -qF "luma maps at 1920x1080, 1440x1080, 1080x1920, 1080x1080," "$work/README.txt" ||
  fail "README.txt does not name the maps' sizes"

# The unpacked diamondfade-luma.exe runs under Wine, makes each shipped map
# again, byte for byte, and refuses to replace a read-only file.
for map in $maps; do
  [ "$luma_dir" = none ] && break
  cmp "$luma_dir/$map" "$work/lumas/$map"
  size=${map#diamondfade-}
  size=${size%.png}
  output=$(cd "$work" && wine diamondfade-luma.exe "$size" remade.png 2>&1) ||
    fail "diamondfade-luma.exe $size exited with $?: $output"
  cmp "$work/remade.png" "$work/lumas/$map"
  rm "$work/remade.png"
done
printf 'mine' >"$work/protected.png"
chmod 0444 "$work/protected.png"
if output=$(cd "$work" && wine diamondfade-luma.exe 64x64 protected.png 2>&1); then
  fail "diamondfade-luma.exe replaced a read-only file"
fi
[ "${output//$'\r'/}" = "diamondfade-luma: cannot write 'protected.png': is write-protected \
(read-only); diamondfade-luma does not replace it: make it writable or name another file" ] ||
  fail "diamondfade-luma.exe on a read-only file said: $output"
[ "$(cat "$work/protected.png")" = mine ] || fail "the read-only file was changed"
rm -f "$work/protected.png"

output=$(cd "$work" && wine fxhost.exe info diamondfade.dll 2>&1) ||
  fail "fxhost info exited with $?: $output"
echo "$output"
grep -q "^host words:  1 0 0 0 0 0 0 0 40" <<<"$output" ||
  fail "fxhost info did not show the plug-in's words"

output=$(cd "$work" && wine fxhost.exe selftest diamondfade.dll 2>&1) ||
  fail "fxhost selftest exited with $?: $output"
echo "$output"

output=$(cd "$work" && wine fxhost.exe --version diamondfade.dll 2>&1) ||
  fail "fxhost --version exited with $?: $output"
echo "$output"
# A Windows program's lines may end in CR LF.
[ "${output//$'\r'/}" = "fxhost $version"$'\n'"diamondfade.dll: file version 3.0.0.0, product version 3.0" ] ||
  fail "fxhost --version does not give release $version and the DLL's fixed 3.0.0.0"
rm -rf "$work"
