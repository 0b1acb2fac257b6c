#!/bin/sh
# SPDX-License-Identifier: MIT
# The style gates make test runs before it builds: the C++ as clang-format
# lays it out, and shellcheck and pyflakes clean on the scripts. Lists the
# tracked files itself, so a new file is checked without being named here.
set -eu
cd "$(dirname "$0")/.."

# Tracked files whose first line names the interpreter given (sh/bash or
# python3), whatever their extension.
scripts_for() {
  git ls-files -z | xargs -0 grep -lIE "^#!(/usr/bin/env |/bin/|/usr/bin/)($1)\$" 2>/dev/null || true
}

status=0
echo "lint: clang-format"
git ls-files -z '*.cpp' '*.h' '*.cc' | xargs -0 -r clang-format --dry-run --Werror || status=1

echo "lint: shellcheck"
shell_scripts=$( (git ls-files '*.sh'; scripts_for 'sh|bash') | sort -u)
# shellcheck disable=SC2086  # one name a word; tracked names hold no spaces
[ -z "$shell_scripts" ] || shellcheck $shell_scripts || status=1

echo "lint: pyflakes"
python_scripts=$( (git ls-files '*.py'; scripts_for 'python3') | sort -u)
# shellcheck disable=SC2086
[ -z "$python_scripts" ] || pyflakes3 $python_scripts || status=1

[ "$status" -eq 0 ] && echo "lint: clean"
exit "$status"
