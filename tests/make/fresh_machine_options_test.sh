#!/bin/bash
# SPDX-License-Identifier: MIT
# The fresh-machine check's options, given wrong: one line that names the
# option, exit 2, before anything is made.
# Usage: fresh_machine_options_test.sh SOURCE_DIR
set -uo pipefail
run=$1/tests/fresh_machine/run.sh

fail() { echo "fresh_machine_options_test: $*" >&2; exit 1; }

# arguments | what the one line must say
cases=(
  "--jobs|fresh-machine: --jobs takes a positive whole number, not ''"
  "--jobs 0|fresh-machine: --jobs takes a positive whole number, not '0'"
  "--keep-logs|fresh-machine: --keep-logs takes a folder, not ''"
  "--keep-logs --jobs 4|fresh-machine: --keep-logs takes a folder, not '--jobs'"
  "--frobnicate|fresh-machine: unknown option --frobnicate"
)
for case in "${cases[@]}"; do
  read -ra args <<<"${case%%|*}"
  expected=${case#*|}
  out=$(bash "$run" "${args[@]}" 2>&1)
  status=$?
  [ "$status" = 2 ] || fail "run.sh ${args[*]}: exit $status, not 2 ($out)"
  [ "$out" = "$expected" ] || fail "run.sh ${args[*]} said '$out', not '$expected'"
done
echo "fresh_machine_options_test: each wrong option is one line and exit 2"
