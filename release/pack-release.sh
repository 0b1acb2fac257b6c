#!/bin/sh
# SPDX-License-Identifier: MIT
# Packs a release archive that is the same bytes wherever and whenever the
# same files are packed: entries in byte order of their names, files only
# (so that unpacking into /usr/local leaves its folders alone), one mtime for
# all, fixed modes, no owner, no extra fields, and a SHA256SUMS of the files.
#
# The mtime is SOURCE_DATE_EPOCH when set, else the time of the sources' last
# commit, else 2026-01-01.
#
# Usage: pack-release.sh ARCHIVE.zip|ARCHIVE.tar.gz SUMS_PATH SOURCE_DIR PATH=FILE...
set -eu

archive=$1
sums_path=$2
source_dir=$3
shift 3

case "$archive" in
  *.zip) format=zip ;;
  *.tar.gz) format=tar.gz ;;
  *) echo "pack-release.sh: $archive: name must end in .zip or .tar.gz" >&2; exit 2 ;;
esac

epoch=${SOURCE_DATE_EPOCH:-}
if [ -z "$epoch" ]; then
  epoch=$(git -C "$source_dir" log -1 --format=%ct 2>/dev/null || true)
fi
[ -n "$epoch" ] || epoch=1767225600

case "$archive" in /*) ;; *) archive=$PWD/$archive ;; esac
stage=$archive.files
rm -rf "$stage" "$archive" "$archive.part"
mkdir -p "$stage"

for entry in "$@"; do
  path=${entry%%=*}
  file=${entry#*=}
  mkdir -p "$stage/$(dirname "$path")"
  cp "$file" "$stage/$path"
done

# Every path in the archive, folders left out, in byte order.
list_files() {
  (cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
}

list_files | (cd "$stage" && while IFS= read -r path; do sha256sum "$path"; done) >"$stage.sums"
mkdir -p "$stage/$(dirname "$sums_path")"
mv "$stage.sums" "$stage/$sums_path"

find "$stage" -type d -exec chmod 755 {} +
find "$stage" -type f -exec chmod 644 {} +
# Commands (the Linux archive's bin/) stay runnable after tar -x.
[ ! -d "$stage/bin" ] || find "$stage/bin" -type f -exec chmod 755 {} +
find "$stage" -exec touch -h -d "@$epoch" {} +

list_files >"$stage.list"
case "$format" in
  zip)
    # zip stores local time: UTC makes it the same everywhere. -X leaves out
    # the owner and the extra timestamps, -D the folder entries.
    (cd "$stage" && TZ=UTC0 zip -q -9 -X -D "$archive.part" -@ <"$stage.list")
    ;;
  tar.gz)
    tar -C "$stage" --no-recursion --verbatim-files-from -T "$stage.list" \
      --format=gnu --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -cf - |
      gzip -9 -n >"$archive.part"
    ;;
esac
rm -rf "$stage" "$stage.list"
mv "$archive.part" "$archive"
