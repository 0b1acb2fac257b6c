#!/bin/sh
# SPDX-License-Identifier: MIT
# An import library's list of obs.dll functions is exactly what its objects
# call of libobs: the functions of Debian's libobs.so.0 (the headers' own
# library) that the objects leave undefined. A missing one fails the link
# already; this names stale ones too.
# Usage: libobs_imports_test.sh LIST.def LIBOBS.so OBJECT...
set -eu
def=$1
libobs=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

sed -n '/^EXPORTS/,$p' "$def" | sed -n 's/^[[:space:]]\{1,\}\([A-Za-z_][A-Za-z0-9_]*\)[[:space:]]*$/\1/p' |
  LC_ALL=C sort -u > "$work/listed"
nm -D --defined-only "$libobs" | awk '{ print $3 }' | LC_ALL=C sort -u > "$work/exported"
x86_64-w64-mingw32-nm -u "$@" | awk 'NF == 2 { print $2 }' | LC_ALL=C sort -u |
  LC_ALL=C comm -12 - "$work/exported" > "$work/called"
if ! cmp -s "$work/listed" "$work/called"; then
  echo "libobs_imports_test: $def does not list exactly the libobs functions its objects call:" >&2
  LC_ALL=C comm -23 "$work/listed" "$work/called" | sed 's/^/  listed, not called: /' >&2
  LC_ALL=C comm -13 "$work/listed" "$work/called" | sed 's/^/  called, not listed: /' >&2
  exit 1
fi
echo "libobs_imports_test: $def lists the $(wc -l < "$work/listed") libobs functions its objects call"
