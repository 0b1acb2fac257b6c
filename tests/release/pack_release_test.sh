#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The packer in both formats: the same files packed from two folders, with
# different modification times and modes on disk, give the same archive;
# every entry has the time SOURCE_DATE_EPOCH; a zip has no extra fields (they
# hold the owner); a tar holds files only, owned by 0/0, so that
# `tar -C /usr/local -x` leaves the folders it unpacks into alone; SHA256SUMS
# checks out.
#
# Usage: pack_release_test.sh PACK_RELEASE_SH SOURCE_DIR WORK_DIR
set -euo pipefail

pack=$1
source_dir=$2
work=$3

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

make_files() {
  mkdir -p "$1"
  printf 'plug-in\n' >"$1/plugin.so"
  printf 'data\n' >"$1/data.xml"
  printf 'read me\n' >"$1/README"
  touch -d "$2" "$1"/*
  chmod "$3" "$1"/*
}

pack_from() {
  local files=$1 archive=$2
  sh "$pack" "$archive" "$sums" "$source_dir" \
    "lib/frei0r-1/diamondfade.so=$files/plugin.so" \
    "share/kdenlive/transitions/diamondfade.xml=$files/data.xml" \
    "share/doc/diamondfade/README=$files/README"
}

# Even: a zip keeps times in steps of two seconds.
export SOURCE_DATE_EPOCH=1000000000
rm -rf "$work"
make_files "$work/one" "2001-02-03 04:05:06" 600
make_files "$work/two/in/a/deeper/folder" "2020-12-31 23:59:59" 755

for format in tar.gz zip; do
  sums=share/doc/diamondfade/SHA256SUMS
  pack_from "$work/one" "$work/out-one-$format/release.$format"
  pack_from "$work/two/in/a/deeper/folder" "$work/out-two-$format/release.$format"
  cmp "$work/out-one-$format/release.$format" "$work/out-two-$format/release.$format" ||
    fail "$format: the same files packed twice differ"
  [ "$(ls -A "$work/out-one-$format")" = "release.$format" ] || fail "$format: the packer left $(ls -A "$work/out-one-$format")"

  unpacked=$work/unpacked-$format
  mkdir -p "$unpacked"
  # A zip's times are local times: the packer writes them in UTC.
  (cd "$unpacked" && TZ=UTC0 cmake -E tar xf "$work/out-one-$format/release.$format")
  times=$(cd "$unpacked" && find . -type f -exec stat -c %Y {} + | sort -u)
  [ "$times" = "$SOURCE_DATE_EPOCH" ] || fail "$format: entries have the times $times"
  (cd "$unpacked" && sha256sum --check --strict --quiet "$sums") || fail "$format: sums"
  [ "$(cut -c 67- "$unpacked/$sums" | tr '\n' ' ')" = \
    "lib/frei0r-1/diamondfade.so share/doc/diamondfade/README share/kdenlive/transitions/diamondfade.xml " ] ||
    fail "$format: $sums lists $(cut -c 67- "$unpacked/$sums")"
done

# The first local header's extra field length, at offset 28.
extra=$(od -An -tu2 -j28 -N2 "$work/out-one-zip/release.zip" | tr -d ' ')
[ "$extra" = 0 ] || fail "the zip's first entry has $extra bytes of extra fields"

listing=$(tar -tvzf "$work/out-one-tar.gz/release.tar.gz" | awk '{print $1, $2, $6}')
expected="-rw-r--r-- 0/0 lib/frei0r-1/diamondfade.so
-rw-r--r-- 0/0 share/doc/diamondfade/README
-rw-r--r-- 0/0 share/doc/diamondfade/SHA256SUMS
-rw-r--r-- 0/0 share/kdenlive/transitions/diamondfade.xml"
[ "$listing" = "$expected" ] || fail "the tar holds
$listing"
rm -rf "$work"
echo "both formats pack the same bytes from either folder"
