#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source file of the checkout names its licence in its first lines.
# Usage: licence_tags_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "not a git checkout: nothing to check"
  exit 0
fi
missing=0
while IFS= read -r -d '' file; do
  [ -f "$file" ] || continue
  if ! head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT'; then
    echo "no SPDX-License-Identifier line: $file"
    missing=$((missing + 1))
  fi
done < <(git ls-files -z -- '*.cpp' '*.h' '*.h.in' '*.sh' '*.py' '*.cmake' '*.rc' '*.def' \
  '*.map' '*.xml' 'CMakeLists.txt' '*/CMakeLists.txt' 'Makefile' '.ci/run' 'tools/transition-video' \
  '*.js' '*.html' '*.css')
[ "$missing" -eq 0 ] || { echo "$missing files without a licence tag"; exit 1; }
echo "every source file carries its licence tag"
