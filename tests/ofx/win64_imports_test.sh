#!/bin/sh
# SPDX-License-Identifier: MIT
# The Win64 plug-in carries MinGW's runtime inside: it imports Windows'
# own DLLs only, so nothing has to sit beside it in the bundle, and it
# exports only the two OFX entry points.
# Usage: win64_imports_test.sh BINARY
set -eu
binary=$1

fail() { echo "win64_imports_test: $*" >&2; exit 1; }

dump=$(x86_64-w64-mingw32-objdump -p "$binary")
echo "$dump" | grep -q 'file format pei-x86-64' || fail "$binary is not a 64-bit Windows binary"
imports=$(echo "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr '[:upper:]' '[:lower:]' | sort -u)
for dll in $imports; do
  case "$dll" in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | api-ms-win-*) ;;
    *) fail "imports $dll" ;;
  esac
done
exports=$(echo "$dump" | awk '/\[Ordinal\/Name Pointer\] Table/ { table = 1; next }
  table && NF == 0 { table = 0 } table { print $NF }' | sort | tr '\n' ' ')
[ "$exports" = "OfxGetNumberOfPlugins OfxGetPlugin " ] || fail "exports: $exports"
echo "win64_imports_test: imports $(echo "$imports" | tr '\n' ' ')and exports the two entry points"
