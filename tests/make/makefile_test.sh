#!/bin/bash
# SPDX-License-Identifier: MIT
# The Makefile's user door, with cmake, emcmake and the scripts it calls
# replaced by stubs that record what they were given, in a checkout whose
# path has a space:
#   - build folders reach CMake whole, as absolute folders of this checkout;
#   - a new build folder of a user goal has its tests switched off;
#   - A, B, PREFIX, DESTDIR reach the scripts as the user typed them: a `$`
#     stays a `$`, and a `$(shell …)` never runs;
#   - a relative OFX_DIR stops make install before anything else runs;
#   - make help lists each user goal on one line.
# Usage: makefile_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2

fail() { echo "makefile_test: $*" >&2; exit 1; }

rm -rf "$work"
tree="$work/my dir/src"
stubs="$work/stubs"
log="$work/calls.log"
mkdir -p "$tree/cmake" "$tree/tools" "$stubs"
cp "$source_dir/Makefile" "$tree/"
cp "$source_dir/cmake/check-install.sh" "$tree/cmake/"

# Each stub writes one line per argument, then its environment's A, B,
# PREFIX, DESTDIR, then "--". A `cmake --build DIR --target dist` leaves an
# archive in DIR/dist, as the real one does.
cat >"$stubs/record" <<'STUB'
#!/bin/sh
{
  echo "$(basename "$0")"
  printf '%s\n' "$@"
  printf 'env A=%s\nenv B=%s\nenv PREFIX=%s\nenv DESTDIR=%s\n--\n' "${A-}" "${B-}" "${PREFIX-}" "${DESTDIR-}"
} >>"$CALLS_LOG"
last=
for last; do :; done
if [ "${1-}" = --build ] && [ "$last" = dist ]; then
  mkdir -p "$2/dist" && touch "$2/dist/archive-of-$(basename "$2")"
fi
STUB
chmod +x "$stubs/record"
ln -s record "$stubs/cmake"
ln -s record "$stubs/emcmake"
ln -s record "$stubs/install-deps.sh"
ln -s record "$stubs/demo.sh"
printf '#!/bin/sh\nexec "%s/install-deps.sh" "$@"\n' "$stubs" >"$tree/cmake/install-deps.sh"
printf '#!/bin/sh\nexec "%s/demo.sh" "$@"\n' "$stubs" >"$tree/tools/demo.sh"
# The arm64 root's folder, as cmake/arm64-root.sh names it (a space in it).
printf '#!/bin/sh\necho "/var/cache/arm64 root"\n' >"$tree/cmake/arm64-root.sh"

# A file that a `$(shell …)` in a value would make.
ran="$work/shell-ran"

run_make() {
  : >"$log"
  (cd "$tree" && env PATH="$stubs:$PATH" CALLS_LOG="$log" make --no-print-directory "$@") \
    >"$work/make.out" 2>&1 || { cat "$work/make.out" >&2; fail "make $* failed"; }
}

# LINE must be one whole line of the calls log.
expect_line() {
  grep -qxF -- "$2" "$log" || { cat "$log" >&2; fail "$1: no line '$2' in the calls"; }
}

# goal and values | the line its calls must hold
cases=(
  "web-build|-DDIAMOND_WEB_DIR=$tree/build/web"
  "web-build|-DDIAMOND_BUILD_TESTS=OFF"
  "dist|-DDIAMOND_BUILD_TESTS=OFF"
  "install|-DDIAMOND_BUILD_TESTS=OFF"
  "dist|-DDIAMOND_WIN64_BUILD_DIR=$tree/build/win64"
  "dist|-DDIAMOND_WIN_BUILD_DIR=$tree/build/win32"
  "dist|-DDIAMOND_ARM64_ROOT=/var/cache/arm64 root"
  "dist|build/aarch64"
  "demo|build/demo"
  "demo A=$work/pic\$x.png B=$work/b \$(shell touch $ran).png|env A=$work/pic\$x.png"
  "demo A=$work/pic\$x.png B=$work/b \$(shell touch $ran).png|env B=$work/b \$(shell touch $ran).png"
  "install PREFIX=/opt/\$\$p\$x DESTDIR=$work/stage \$(shell touch $ran)|env DESTDIR=$work/stage \$(shell touch $ran)"
  "install PREFIX=/opt/\$\$p\$x|/opt/\$\$p\$x"
)
for case in "${cases[@]}"; do
  goal_and_values=${case%%|*}
  line=${case#*|}
  # The values, each one word whatever it holds: NAME=VALUE up to the next NAME=.
  args=()
  rest=$goal_and_values
  goal=${rest%% *}
  rest=${rest#"$goal"}
  rest=${rest# }
  while [ -n "$rest" ]; do
    value=${rest%% [A-Z]*=*}
    args+=("$value")
    rest=${rest#"$value"}
    rest=${rest# }
  done
  run_make "$goal" "${args[@]}"
  expect_line "make $goal_and_values" "$line"
  [ ! -e "$ran" ] || fail "make $goal_and_values ran a \$(shell …) from a value"
done

# make dist gathers each build's archive, in the checkout's own build/dist.
run_make dist
for archive in archive-of-win32 archive-of-linux archive-of-aarch64; do
  [ -f "$tree/build/dist/$archive" ] || fail "make dist did not gather $archive into $tree/build/dist"
done

# The same values from the environment, as `A=… make demo` gives them.
: >"$log"
(cd "$tree" && env PATH="$stubs:$PATH" CALLS_LOG="$log" A="$work/env\$x.png" B="$work/b.png" \
  make --no-print-directory demo) >"$work/make.out" 2>&1 || fail "A=… make demo failed"
expect_line "A=… make demo" "env A=$work/env\$x.png"

# A relative OFX_DIR: one line, and nothing installed, built or fetched.
: >"$log"
if (cd "$tree" && env PATH="$stubs:$PATH" CALLS_LOG="$log" make --no-print-directory install \
  OFX_DIR=plugins) >"$work/make.out" 2>&1; then
  fail "make install OFX_DIR=plugins was accepted"
fi
[ ! -s "$log" ] || { cat "$log" >&2; fail "make install OFX_DIR=plugins ran something before refusing"; }
grep -qx "install: OFX_DIR must be an absolute folder, not 'plugins'; nothing was installed" \
  "$work/make.out" || { cat "$work/make.out" >&2; fail "no one-line refusal of a relative OFX_DIR"; }

# make help: each user goal on exactly one line, with words after it.
run_make help
for goal in make "make test" "make demo" "make install" "make dist" "make web" "make bench" \
  "make lint" "make fuzz" "make clean" "make help"; do
  count=$(grep -cE "^  $goal {2,}[^ ]" "$work/make.out" || true)
  [ "$count" = 1 ] || { cat "$work/make.out" >&2; fail "make help lists '$goal' $count times"; }
done

rm -rf "$work"
echo "makefile_test: folders and values reach CMake and the scripts whole; OFX_DIR is checked first; make help lists the goals"
