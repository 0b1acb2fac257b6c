#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Copies the sources into two folders of different names and depths, builds
# the given targets in each with the same options, and compares the given
# outputs byte for byte: a build must not depend on where it ran. With
# --compare-with, the outputs named there must be the same bytes in that
# build folder too.
#
# Usage: reproducible_build_test.sh SOURCE_DIR WORK_DIR JOBS "TARGETS" "OUTPUTS"
#          [--compare-with BUILD_DIR "OUTPUTS"] -- CMAKE_OPTIONS...
# OUTPUTS are paths inside a build folder.
set -euo pipefail

source_dir=$1
work=$2
jobs=$3
read -r -a targets <<<"$4"
read -r -a outputs <<<"$5"
shift 5
compare_with=
compared_outputs=()
if [ "$1" = --compare-with ]; then
  compare_with=$2
  read -r -a compared_outputs <<<"$3"
  shift 3
fi
[ "$1" = -- ] && shift

is_git_top_level() {
  local top
  top=$(git -C "$source_dir" rev-parse --show-toplevel 2>/dev/null) &&
    [ "$top" = "$(cd "$source_dir" && pwd -P)" ]
}

# The files a fresh clone would have, plus new ones not yet committed.
copy_sources() {
  local dest=$1 file files=()
  mkdir -p "$dest"
  if is_git_top_level; then
    while IFS= read -r -d '' file; do
      [ -f "$source_dir/$file" ] && files+=("$file")
    done < <(git -C "$source_dir" ls-files -z --cached --others --exclude-standard)
    (cd "$source_dir" && cp --parents -t "$dest" "${files[@]}")
  else
    tar -C "$source_dir" --exclude=./build -cf - . | tar -C "$dest" -xf -
  fi
}

build_copy() {
  local copy=$1
  shift
  copy_sources "$copy/src"
  cmake -S "$copy/src" -B "$copy/build" "$@" >"$copy/configure.log" 2>&1 ||
    { cat "$copy/configure.log"; return 1; }
  cmake --build "$copy/build" -j "$jobs" --target "${targets[@]}" >"$copy/build.log" 2>&1 ||
    { cat "$copy/build.log"; return 1; }
}

rm -rf "$work"
first=$work/a
second=$work/second-copy/in/a/deeper/folder
build_copy "$first" "$@"
build_copy "$second" "$@"

status=0
same_bytes() {
  if cmp "$1/$3" "$2/$3"; then
    echo "same bytes: $3 in $1 and $2"
  else
    status=1
  fi
}
for output in "${outputs[@]}"; do
  same_bytes "$first/build" "$second/build" "$output"
done
for output in "${compared_outputs[@]}"; do
  same_bytes "$first/build" "$compare_with" "$output"
done
[ "$status" = 0 ] && rm -rf "$work"
exit "$status"
