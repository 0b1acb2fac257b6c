#!/bin/bash
# SPDX-License-Identifier: MIT
# cmake/install-deps.sh for a user who cannot install (not root), on a
# machine that has none of the tools: for each goal, the exact apt-get line
# (every package the goal needs, none that only the tests use; the i386
# architecture only for a goal that runs Windows programs) and then one
# line that says what is missing, exit 1. On a system without apt-get, the
# same with a line that says so.
# Usage: install_deps_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2

fail() { echo "install_deps_test: $*" >&2; exit 1; }

rm -rf "$work"
mkdir -p "$work/bin"
# Only what the script itself runs: id says "not root"; no tool of the
# build is found.
printf '#!/bin/sh\necho 1000\n' >"$work/bin/id"
chmod +x "$work/bin/id"
ln -s "$(command -v grep)" "$work/bin/grep"

run_deps() {
  local status=0
  env -i PATH="$work/bin" /bin/sh "$source_dir/cmake/install-deps.sh" "$@" >"$work/out" 2>"$work/err" ||
    status=$?
  [ "$status" = 1 ] || { cat "$work/err" >&2; fail "install-deps.sh $*: exit $status, not 1"; }
  [ ! -s "$work/out" ] || fail "install-deps.sh $*: wrote to stdout"
}

# goal | packages its apt-get line must hold | packages only the tests use
test_only="qemu-user chromium xvfb kdenlive googletest libgtest-dev clang shellcheck clang-format pyflakes3 wine64"
cases=(
  "|cmake g++ g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix|$test_only wine ffmpeg melt emscripten"
  "demo|cmake g++ python3 ffmpeg melt|$test_only wine wine32:i386 g++-mingw-w64-i686-posix emscripten nodejs libobs-dev zip"
  "demo-dll|cmake wine wine32:i386 g++-mingw-w64-i686-posix ffmpeg|$test_only melt emscripten nodejs zip"
  "linux|cmake g++ python3 melt ffmpeg|$test_only wine g++-mingw-w64-i686-posix emscripten zip"
  "install|cmake g++ python3|$test_only wine g++-mingw-w64-i686-posix emscripten zip"
  # The arm64 build draws its luma maps under qemu-aarch64: qemu-user is a
  # build tool of make dist, make arm64 and make deb.
  "dist|cmake g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix zip g++-aarch64-linux-gnu qemu-user debootstrap dpkg-dev|${test_only/qemu-user /} wine melt emscripten lintian mmdebstrap"
  "arm64|cmake g++ g++-aarch64-linux-gnu qemu-user debootstrap|${test_only/qemu-user /} wine g++-mingw-w64-i686-posix emscripten zip dpkg-dev"
  "deb|cmake g++ g++-aarch64-linux-gnu qemu-user debootstrap dpkg-dev|${test_only/qemu-user /} wine g++-mingw-w64-i686-posix emscripten zip lintian mmdebstrap"
  "web|cmake emscripten binaryen nodejs|$test_only wine g++-mingw-w64-i686-posix"
  "test|cmake qemu-user chromium xvfb clang shellcheck wine64 melt emscripten zip g++-aarch64-linux-gnu dpkg-dev lintian mmdebstrap|"
)
for with_apt in yes no; do
  rm -f "$work/bin/apt-get"
  if [ $with_apt = yes ]; then
    printf '#!/bin/sh\necho "apt-get ran" >&2\nexit 99\n' >"$work/bin/apt-get"
    chmod +x "$work/bin/apt-get"
  fi
  for case in "${cases[@]}"; do
    IFS='|' read -r goal needed unneeded <<<"$case"
    # shellcheck disable=SC2086 # no goal is the empty list
    run_deps $goal
    apt_line=$(grep -E '^  sudo apt-get update && sudo apt-get install -y --no-install-recommends ' "$work/err") ||
      fail "install-deps.sh $goal: no apt-get line"
    for package in $needed; do
      [[ " $apt_line " == *" $package "* ]] || fail "install-deps.sh $goal: $package is not in: $apt_line"
    done
    for package in $unneeded; do
      [[ " $apt_line " != *" $package "* ]] || fail "install-deps.sh $goal: $package (not needed) is in: $apt_line"
    done
    # A goal with no Windows program to run adds no i386 architecture.
    case " $goal " in
      " demo " | " linux " | " install " | " web ")
        ! grep -q "add-architecture" "$work/err" || fail "install-deps.sh $goal adds the i386 architecture" ;;
    esac
    last=$(tail -1 "$work/err")
    if [ $with_apt = yes ]; then
      [[ $last == "Missing packages: "*"; install them as root with the line above" ]] ||
        fail "install-deps.sh $goal: last line is: $last"
    else
      [[ $last == "Missing Debian packages: "*"this system has no apt-get"* ]] ||
        fail "install-deps.sh $goal, no apt-get: last line is: $last"
    fi
    ! grep -q "apt-get ran" "$work/err" || fail "install-deps.sh $goal ran apt-get without being root"
  done
done
rm -rf "$work"
echo "install_deps_test: each goal names its packages, no test-only one for a user goal, in one apt-get line"
