# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# Wall-clock timing shared by the benchmark scripts; sourced, not run.

seconds_now() { date +%s.%N; }

# Prints the best wall time of three runs of "$@". The times reach awk as
# variables, never as program text.
best_of_3() {
  best=""
  for _ in 1 2 3; do
    start=$(seconds_now)
    "$@" >/dev/null 2>&1
    took=$(awk -v now="$(seconds_now)" -v start="$start" 'BEGIN { print now - start }')
    if [ -z "$best" ] || awk -v took="$took" -v best="$best" 'BEGIN { exit !(took < best) }'; then
      best=$took
    fi
  done
  echo "$best"
}
