#!/bin/bash
# SPDX-License-Identifier: MIT
# The Makefile's user door, with cmake, emcmake and the scripts it calls
# replaced by stubs that record what they were given, in a checkout whose
# path has a space:
#   - build folders reach CMake whole, as absolute folders of this checkout;
#   - a new build folder of a user goal has its tests switched off;
#   - A, B, PREFIX, DESTDIR reach the scripts as the user typed them: a `$`
#     stays a `$`, and a `$(shell …)` never runs;
#   - a relative PREFIX, DESTDIR or OFX_DIR, or folders this user may not
#     write, stop make install with one line before anything else runs;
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
cp "$source_dir/cmake/check-install.sh" "$source_dir/cmake/checkout-owner.sh" "$tree/cmake/"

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
ln -s record "$stubs/demo-dll.sh"
printf '#!/bin/sh\nexec "%s/install-deps.sh" "$@"\n' "$stubs" >"$tree/cmake/install-deps.sh"
printf '#!/bin/sh\nexec "%s/demo.sh" "$@"\n' "$stubs" >"$tree/tools/demo.sh"
printf '#!/bin/sh\nexec "%s/demo-dll.sh" "$@"\n' "$stubs" >"$tree/tools/demo-dll.sh"
# The arm64 root's folder, as cmake/arm64-root.sh names it (a space in it).
printf '#!/bin/sh\necho "/var/cache/arm64 root"\n' >"$tree/cmake/arm64-root.sh"

# A file that a `$(shell …)` in a value would make.
ran="$work/shell-ran"

# make as a user runs it: nothing of the make that runs this test (its
# MAKEFLAGS, its exported folders) reaches it.
clean_make() {
  env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u BUILD -u JOBS -u A -u B -u PREFIX -u DESTDIR -u OFX_DIR \
    PATH="$stubs:$PATH" CALLS_LOG="$log" "$@"
}

run_make() {
  : >"$log"
  (cd "$tree" && clean_make make --no-print-directory "$@") \
    >"$work/make.out" 2>&1 || { cat "$work/make.out" >&2; fail "make $* failed"; }
}

# LINE must be one whole line of the calls log.
expect_line() {
  grep -qxF -- "$2" "$log" || { cat "$log" >&2; fail "$1: no line '$2' in the calls"; }
}

# goal and values | the line its calls must hold (make install into a
# staging folder, which any user may write)
cases=(
  "web-build|-DDIAMOND_WEB_DIR=$tree/build/web"
  "web-build|-DDIAMOND_BUILD_TESTS=OFF"
  "dist|-DDIAMOND_BUILD_TESTS=OFF"
  "install DESTDIR=$work/stage|-DDIAMOND_BUILD_TESTS=OFF"
  "dist|-DDIAMOND_WIN64_BUILD_DIR=$tree/build/win64"
  "dist|-DDIAMOND_WIN_BUILD_DIR=$tree/build/win32"
  "dist|-DDIAMOND_ARM64_ROOT=/var/cache/arm64 root"
  "dist|build/aarch64"
  "demo|build/demo"
  "demo|build/linux/frei0r-1"
  "demo-dll|build/demo-dll"
  "linux|linux"
  "install DESTDIR=$work/stage|build/linux"
  "demo A=$work/pic\$x.png B=$work/b \$(shell touch $ran).png|env A=$work/pic\$x.png"
  "demo A=$work/pic\$x.png B=$work/b \$(shell touch $ran).png|env B=$work/b \$(shell touch $ran).png"
  "install PREFIX=/opt/\$\$p\$x DESTDIR=$work/stage \$(shell touch $ran)|env DESTDIR=$work/stage \$(shell touch $ran)"
  "install PREFIX=/opt/\$\$p\$x DESTDIR=$work/stage|/opt/\$\$p\$x"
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
(cd "$tree" && clean_make env A="$work/env\$x.png" B="$work/b.png" make --no-print-directory demo) \
  >"$work/make.out" 2>&1 || fail "A=… make demo failed"
expect_line "A=… make demo" "env A=$work/env\$x.png"

# What make install cannot honour: one line, and nothing installed, built or
# fetched. Folders it may not write are tried as a user who cannot (nobody,
# when this test runs as root).
as_user=()
[ "$(id -u)" != 0 ] || as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
chmod -R a+rX "$work"
mkdir -p "$work/mine" && chmod 777 "$work/mine"  # the user's own prefix
# values | who runs it | the line make install must print
refusals=(
  "PREFIX=usr||install: PREFIX must be an absolute folder, not 'usr'; nothing was installed"
  "DESTDIR=stage||install: DESTDIR must be an absolute folder, not 'stage'; nothing was installed"
  "OFX_DIR=plugins||install: OFX_DIR must be an absolute folder, not 'plugins'; nothing was installed"
  "PREFIX=/usr/local|user|install: no right to write into /usr/local* run 'sudo make install', stage it with 'make install DESTDIR=/absolute/folder', or copy them into your own folders (~/.frei0r-1/lib, ~/.config/obs-studio/plugins: docs/linux-editors.md, docs/obs.md); nothing was installed"
  "PREFIX=$work/mine OFX_DIR=/usr/OFX/Plugins|user|install: no right to write into /usr* (for /usr/OFX/Plugins): run 'sudo make install'*"
)
for refusal in "${refusals[@]}"; do
  IFS='|' read -r values who expected <<<"$refusal"
  read -ra args <<<"$values"
  runner=()
  [ "$who" != user ] || runner=("${as_user[@]}")
  : >"$log"
  if (cd "$tree" && clean_make "${runner[@]}" make --no-print-directory install "${args[@]}") \
    >"$work/make.out" 2>&1; then
    fail "make install $values${who:+ as a user} was accepted"
  fi
  [ ! -s "$log" ] || { cat "$log" >&2; fail "make install $values ran something before refusing"; }
  # One line of ours; make adds its own "make: *** … Error 2".
  said=$(grep -v '^make: \*\*\* ' "$work/make.out" || true)
  [ "$(printf '%s\n' "$said" | wc -l)" = 1 ] || { cat "$work/make.out" >&2; fail "make install $values: not one line"; }
  # shellcheck disable=SC2053 # the expected line is a pattern
  [[ $said == $expected ]] ||
    { cat "$work/make.out" >&2; fail "make install $values: not the line '$expected'"; }
done

# Every goal the manual and the tools point a user to is one make help lists.
run_make help
named=$(cd "$source_dir" && grep -rhoE '(^|`|sudo |&& |; )make [a-z][a-z0-9-]*' README.md docs tools |
  sed -E 's/.*make //' | sort -u)
for goal in $named; do
  [ "$goal" != it ] || continue # "make it" in prose
  grep -qE "^  make $goal {2,}[^ ]" "$work/make.out" ||
    { cat "$work/make.out" >&2; fail "make $goal is named in the manual or a tool, but make help does not list it"; }
done

# make help: each user goal on exactly one line, with words after it.
run_make help
for goal in make "make test" "make demo" "make demo-dll" "make linux" "make install" "make dist" "make web" "make bench" \
  "make lint" "make fuzz" "make clean" "make help"; do
  count=$(grep -cE "^  $goal {2,}[^ ]" "$work/make.out" || true)
  [ "$count" = 1 ] || { cat "$work/make.out" >&2; fail "make help lists '$goal' $count times"; }
done

rm -rf "$work"
echo "makefile_test: folders and values reach CMake and the scripts whole; make install refuses in one line first; make help lists the goals"
