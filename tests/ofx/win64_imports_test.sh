#!/bin/sh
# SPDX-License-Identifier: MIT
# A Win64 plug-in carries MinGW's runtime inside: it imports Windows' own
# DLLs only (and its host's, named after the exports), so nothing has to sit
# beside it, and it exports exactly the entry points its host calls.
# Usage: win64_imports_test.sh BINARY "EXPORT..." [HOST_DLL...]
set -eu
binary=$1
expected_exports=$2
shift 2

fail() { echo "win64_imports_test: $*" >&2; exit 1; }

dump=$(x86_64-w64-mingw32-objdump -p "$binary")
echo "$dump" | grep -q 'file format pei-x86-64' || fail "$binary is not a 64-bit Windows binary"
imports=$(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
for dll in $imports; do
  case "$dll" in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | api-ms-win-*) continue ;;
  esac
  allowed=no
  for host_dll in "$@"; do
    [ "$dll" = "$host_dll" ] && allowed=yes
  done
  [ "$allowed" = yes ] || fail "$binary imports $dll"
done
exports=$(echo "$dump" | awk '/\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
  table && NF == 0 { table = 0 } table { print $NF }' | sort | tr '\n' ' ')
# The names as words, one a line.
# shellcheck disable=SC2086
expected=$(printf '%s\n' $expected_exports | sort | tr '\n' ' ')
[ "$exports" = "$expected" ] || fail "$binary exports: $exports (expected $expected)"
echo "win64_imports_test: $binary imports $(echo "$imports" | tr '\n' ' ')and exports $exports"
