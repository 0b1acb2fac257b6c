#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs what the build needs and is missing, on Debian or Ubuntu as root;
# otherwise prints the command to run.
# Usage: install-deps.sh [test|demo|bench|fuzz|dist|install]...
# `install` alone checks only what the native frei0r plug-in needs.
set -eu

need_packages=""
need() { need_packages="$need_packages $1"; }

have() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

check_native() {
  have cmake || need cmake
  have make || need make
  have g++ || need g++
  [ -f /usr/include/frei0r.h ] || need frei0r-plugins-dev
  have python3 || need python3  # the host tests' CMake file looks for it
}

check_base() {
  check_native
  have i686-w64-mingw32-g++-posix || need g++-mingw-w64-i686-posix
  have i686-w64-mingw32-windres || need binutils-mingw-w64-i686
  have wine || need wine
  have_pkg wine32:i386 || need wine32:i386
  # The OpenFX plug-in's Win64 binary and its test host under 64-bit Wine.
  have x86_64-w64-mingw32-g++-posix || need g++-mingw-w64-x86-64-posix
  have x86_64-w64-mingw32-objdump || need binutils-mingw-w64-x86-64
  have_pkg wine64 || need wine64
  [ -f /usr/src/googletest/CMakeLists.txt ] || need googletest
  [ -f /usr/include/gtest/gtest.h ] || need libgtest-dev
}

check_demo() {
  have ffmpeg || need ffmpeg
  [ -f /usr/include/stb/stb_image.h ] || need libstb-dev
}

check_bench() {
  [ -f /usr/include/benchmark/benchmark.h ] || need libbenchmark-dev
  have ffmpeg || need ffmpeg
  have gnuplot || need gnuplot-nox
  have python3 || need python3
}

# Release archives are packed with zip; the tests pack one too.
check_dist() {
  have zip || need zip
}

# The frei0r plug-in in real hosts, and its Kdenlive description.
check_hosts() {
  have melt || need melt
  have gst-launch-1.0 || need gstreamer1.0-tools
  have_pkg gstreamer1.0-plugins-base || need gstreamer1.0-plugins-base  # videoconvert
  have_pkg gstreamer1.0-plugins-good || need gstreamer1.0-plugins-good  # pngdec, imagefreeze
  have_pkg gstreamer1.0-plugins-bad || need gstreamer1.0-plugins-bad    # frei0r
  have xmllint || need libxml2-utils
}

check_fuzz() {
  have clang++ || need clang
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    need libclang-rt-dev
}

if [ "$*" = install ]; then
  check_native
else
  check_base
  check_demo  # fxhost reads pictures with stb, so every build needs it
fi
for goal in "$@"; do
  case "$goal" in
    test) check_fuzz; check_dist; check_hosts ;;
    demo) have melt || need melt ;;
    bench) check_bench; have melt || need melt; have_pkg frei0r-plugins || need frei0r-plugins ;;
    fuzz) check_fuzz ;;
    dist) check_dist ;;
    install) ;;
    *) echo "install-deps.sh: unknown goal '$goal'" >&2; exit 2 ;;
  esac
done

[ -z "$need_packages" ] && exit 0

needs_i386=no
case "$need_packages" in *:i386*) needs_i386=yes ;; esac

if [ "$(id -u)" = 0 ] && have apt-get; then
  echo "Installing:$need_packages" >&2
  if [ "$needs_i386" = yes ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -q >&2
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $need_packages >&2
else
  echo "Missing packages:$need_packages" >&2
  echo "Install them with:" >&2
  [ "$needs_i386" = yes ] && echo "  sudo dpkg --add-architecture i386" >&2
  echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends$need_packages" >&2
  exit 1
fi
