#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Unpacks the Linux release archive as the user would (tar -C PREFIX -x) into
# an empty prefix, checks its list of files and their sums, that it ships
# the very plug-in the host tests ran against, and that melt, pointed at the
# unpacked plug-in folder, loads it.
#
# The OpenFX bundle is in it too, as the very binary the tests loaded, and
# the OBS module's per-user folder with the module the OBS tests loaded
# (OBS_MODULE "none" in a build without libobs-dev).
#
# Usage: dist_linux_test.sh ARCHIVE PLUGIN_SO PLUGIN_OFX OBS_MODULE VERSION WORK_DIR
# shellcheck source=tests/release/dist_test_preamble.sh
source "$(dirname "${BASH_SOURCE[0]}")/dist_test_preamble.sh"

archive=$1
plugin=$2
plugin_ofx=$3
obs_module=$4
version=$5
work=$6

prefix=$work/usr/local
fresh_unpack_folder "$archive" "$work" "$prefix"
tar -C "$prefix" -xzf "$archive"

doc=share/doc/diamondfade
listing=$(listing_of "$prefix")
lumas=share/diamondfade/lumas
ofx=share/diamondfade/OFX/Plugins
bundle=$ofx/diamondfade.ofx.bundle/Contents
icon=$bundle/Resources/org.diamondfade.DiamondFade.png
obs=share/diamondfade/obs-studio/plugins/diamond-fade
obs_listed=""
obs_summed=""
if [ "$obs_module" != none ]; then
  obs_listed="./share/diamondfade/obs-studio ./share/diamondfade/obs-studio/plugins ./$obs ./$obs/bin \
./$obs/bin/64bit ./$obs/bin/64bit/diamond-fade.so ./$obs/data ./$obs/data/diamond_fade_transition.effect \
./$obs/data/locale ./$obs/data/locale/en-US.ini ./$obs/data/presets.json "
  obs_summed="$obs/bin/64bit/diamond-fade.so $obs/data/diamond_fade_transition.effect \
$obs/data/locale/en-US.ini $obs/data/presets.json "
fi
expected=". ./bin ./bin/diamondfade-luma ./lib ./lib/frei0r-1 ./lib/frei0r-1/diamondfade.so ./share \
./share/diamondfade ./share/diamondfade/OFX ./$ofx ./$ofx/diamondfade.ofx.bundle ./$bundle \
./$bundle/Linux-x86-64 ./$bundle/Linux-x86-64/diamondfade.ofx ./$bundle/Resources ./$icon \
./share/diamondfade/kdenlive ./share/diamondfade/kdenlive/frei0r.diamondfade.json ./$lumas ./$lumas/diamondfade-1080x1080.png ./$lumas/diamondfade-1080x1920.png \
./$lumas/diamondfade-1440x1080.png ./$lumas/diamondfade-1920x1080.png $obs_listed./share/doc ./$doc \
./$doc/LICENSE ./$doc/README ./$doc/SHA256SUMS ./share/kdenlive ./share/kdenlive/transitions \
./share/kdenlive/transitions/frei0r_diamondfade.xml "
[ "$listing" = "$expected" ] || fail "the archive holds '$listing', not '$expected'"
folders=$(tar -tzf "$archive" | grep '/$' || true)
[ -z "$folders" ] || fail "the archive has folder entries, which would touch the prefix's folders: $folders"

summed=$(checked_sums "$prefix" "$doc/SHA256SUMS")
[ "$summed" = "bin/diamondfade-luma lib/frei0r-1/diamondfade.so $bundle/Linux-x86-64/diamondfade.ofx $icon \
share/diamondfade/kdenlive/frei0r.diamondfade.json $lumas/diamondfade-1080x1080.png $lumas/diamondfade-1080x1920.png $lumas/diamondfade-1440x1080.png \
$lumas/diamondfade-1920x1080.png $obs_summed$doc/LICENSE $doc/README share/kdenlive/transitions/frei0r_diamondfade.xml " ] ||
  fail "SHA256SUMS covers '$summed'"

cmp "$plugin" "$prefix/lib/frei0r-1/diamondfade.so"
cmp "$plugin_ofx" "$prefix/$bundle/Linux-x86-64/diamondfade.ofx"
if [ "$obs_module" != none ]; then
  # The folder the OBS tests loaded the module from, as the build lays it out.
  obs_built=$(dirname "$(dirname "$(dirname "$obs_module")")")
  cmp "$obs_module" "$prefix/$obs/bin/64bit/diamond-fade.so"
  for data in diamond_fade_transition.effect presets.json locale/en-US.ini; do
    cmp "$obs_built/data/$data" "$prefix/$obs/data/$data"
  done
fi
# The unpacked command runs and makes the shipped map again, byte for byte.
"$prefix/bin/diamondfade-luma" 1920x1080 "$work/remade.png" || fail "bin/diamondfade-luma does not run"
cmp "$work/remade.png" "$prefix/$lumas/diamondfade-1920x1080.png"
head -n 1 "$prefix/$doc/README" | grep -q "^Diamond Fade $version for Linux " ||
  fail "README does not start with the version"
grep -q "^MIT License\$" "$prefix/$doc/LICENSE" || fail "LICENSE is not the MIT licence"
# The README's list names the command, the maps and their sizes.
for named in "  bin/diamondfade-luma  " "  share/diamondfade/lumas/diamondfade-*.png  " \
  "1920x1080, 1440x1080, 1080x1920, 1080x1080"; do
  grep -qF -- "$named" "$prefix/$doc/README" || fail "README does not list '$named'"
done

# FREI0R_PATH alone decides where melt looks: a folder without the plug-in
# shows it is not found elsewhere.
mkdir -p "$work/empty"
listed=$(FREI0R_PATH=$work/empty melt -query transitions 2>&1) || fail "melt -query exited with $?: $listed"
! grep -qx "  - frei0r.diamondfade" <<<"$listed" || fail "melt finds a frei0r.diamondfade outside FREI0R_PATH"
listed=$(FREI0R_PATH=$prefix/lib/frei0r-1 melt -query transitions 2>&1) ||
  fail "melt -query exited with $?: $listed"
grep -qx "  - frei0r.diamondfade" <<<"$listed" || fail "melt does not list frei0r.diamondfade: $listed"
echo "melt loads frei0r.diamondfade from the unpacked $prefix/lib/frei0r-1"
rm -rf "$work"
