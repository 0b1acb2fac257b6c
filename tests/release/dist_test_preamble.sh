#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# What the tests of the unpacked release archives share, sourced by each.
set -euo pipefail

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Refuses an ARCHIVE that was not made, then empties WORK and makes FOLDER
# (WORK itself or a folder inside it) for the archive to be unpacked into.
fresh_unpack_folder() {
  local archive=$1 work=$2 folder=$3
  [ -f "$archive" ] || fail "$archive was not made"
  rm -rf "$work"
  mkdir -p "$folder"
}

# Every entry below FOLDER, sorted bytewise, each followed by one space.
listing_of() {
  (cd "$1" && find . | LC_ALL=C sort | tr '\n' ' ')
}

# The files that FOLDER's sums file SUMS covers, in its order, each followed
# by one space, after checking every sum in it.
checked_sums() {
  local folder=$1 sums=$2
  (cd "$folder" && sha256sum --check --strict --quiet "$sums") || fail "$sums does not match the files"
  cut -c 67- "$folder/$sums" | tr '\n' ' '
}
