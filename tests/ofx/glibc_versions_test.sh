#!/bin/sh
# SPDX-License-Identifier: MIT
# The Linux binaries must load on the older systems hosts run on: Resolve's
# Linux is Rocky 8, whose C library is glibc 2.28. Each binary may need no
# GLIBC_ symbol version above LIMIT. An OFX binary carries its C++ runtime
# (libstdc++ and libgcc are linked in), so it needs none of the system's;
# the frei0r plug-in uses the host's, which MLT and GStreamer load anyway.
# Usage: glibc_versions_test.sh LIMIT BINARY...
set -eu
limit=$1
shift

fail() { echo "glibc_versions_test: $*" >&2; exit 1; }

for binary in "$@"; do
  [ -f "$binary" ] || fail "no $binary"
  highest=$(objdump -T "$binary" | grep -o 'GLIBC_[0-9][0-9.]*' | sed 's/GLIBC_//' |
    sort -t. -k1,1n -k2,2n -k3,3n | tail -n 1)
  [ -n "$highest" ] || fail "$binary needs no versioned glibc symbol at all?"
  newest=$(printf '%s\n%s\n' "$highest" "$limit" | sort -t. -k1,1n -k2,2n -k3,3n | tail -n 1)
  [ "$newest" = "$limit" ] || fail "$binary needs GLIBC_$highest, above GLIBC_$limit"
  case "$binary" in
    *.ofx)
      if objdump -p "$binary" | grep -E 'NEEDED +lib(stdc\+\+|gcc_s)' >/dev/null; then
        fail "$binary needs the system's C++ runtime"
      fi
      ;;
  esac
  echo "glibc_versions_test: $(basename "$binary") needs at most GLIBC_$highest (limit $limit)"
done
