#!/bin/sh
# SPDX-License-Identifier: MIT
# Installs what the build needs and is missing, on Debian or Ubuntu as root;
# otherwise prints the command to run.
# Usage: install-deps.sh [test|lint|linux|demo|demo-dll|bench|fuzz|dist|install|arm64|deb|web|web-bench|fresh-machine]...
# With no goal: what `make` needs to build what ships. The goals users run
# (make, linux, demo, demo-dll, install, dist, web) need no tool that only
# the tests use.
set -eu

need_packages=""
need() {
  case " $need_packages " in
    *" $1 "*) ;;
    *) need_packages="$need_packages $1" ;;
  esac
}
# Kdenlive is tested as Debian installs it for a user, with the packages it
# recommends (its icon themes and Qt styles among them).
need_with_recommends=""
need_as_users_get_it() { need_with_recommends="$need_with_recommends $1"; }

have() { command -v "$1" >/dev/null 2>&1; }
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

check_native() {
  have cmake || need cmake
  have make || need make
  have g++ || need g++
  [ -f /usr/include/frei0r.h ] || need frei0r-plugins-dev
  [ -f /usr/include/zlib.h ] || need zlib1g-dev  # diamondfade-luma writes PNG
  have python3 || need python3  # transition-video, and the tests' CMake files
}

# The OBS Studio module (in every Linux build) is built against Debian's
# libobs-dev (OBS 29).
check_obs_build() {
  [ -f /usr/include/obs/obs-module.h ] || need libobs-dev
}

# The OBS module in libobs, headless: OBS's own image source and transitions
# (obs-studio), Xvfb, and Mesa's llvmpipe for OpenGL.
check_obs_test() {
  have_pkg obs-studio || need obs-studio
  have Xvfb || need xvfb
  have_pkg libgl1-mesa-dri || need libgl1-mesa-dri
  have_pkg libx11-6 || need libx11-6  # the test checks Xvfb's display opens
}

# The Windows builds: the DLL and fxhost, which reads pictures with stb, and
# the 64-bit plug-ins (OpenFX, frei0r, OBS: the OBS module takes Debian's
# libobs headers, check_obs_build, and the SIMDe they include).
check_windows() {
  have i686-w64-mingw32-g++-posix || need g++-mingw-w64-i686-posix
  have i686-w64-mingw32-windres || need binutils-mingw-w64-i686
  have x86_64-w64-mingw32-g++-posix || need g++-mingw-w64-x86-64-posix
  have x86_64-w64-mingw32-objdump || need binutils-mingw-w64-x86-64
  [ -f /usr/include/stb/stb_image.h ] || need libstb-dev
  # diamondfade-luma for Windows writes PNG through zlib too.
  [ -f /usr/i686-w64-mingw32/include/zlib.h ] || need libz-mingw-w64-dev
  [ -f /usr/include/frei0r.h ] || need frei0r-plugins-dev
  [ -f /usr/include/simde/x86/sse2.h ] || need libsimde-dev
}

# fxhost and the DLL run under Wine.
check_wine32() {
  have wine || need wine
  have_pkg wine32:i386 || need wine32:i386
}

# The tests: GoogleTest, and the OpenFX plug-in's Win64 test host under
# 64-bit Wine.
check_test_base() {
  check_wine32
  have_pkg wine64 || need wine64
  [ -f /usr/src/googletest/CMakeLists.txt ] || need googletest
  [ -f /usr/include/gtest/gtest.h ] || need libgtest-dev
  have ffmpeg || need ffmpeg
  # The Windows OBS module's test host, a Windows libobs, comes from npm;
  # its effect's HLSL is compiled by glslang.
  have npm || need npm
  have glslangValidator || need glslang-tools
}

# tools/transition-video, and make demo, which draws with the frei0r plug-in
# in melt and encodes with FFmpeg.
check_video() {
  have melt || need melt
  have ffmpeg || need ffmpeg
}

# make demo: the video tools, and the choices sheet's labels.
check_demo() {
  check_video
  [ -f /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf ] || need fonts-dejavu-core
}

# make demo-dll renders with fxhost and the DLL under Wine, and FFmpeg makes
# its animation.
check_demo_dll() {
  check_wine32
  have ffmpeg || need ffmpeg
}

# Google Benchmark: make bench runs the benchmarks, make test builds them
# and runs each once.
check_bench_library() {
  [ -f /usr/include/benchmark/benchmark.h ] || need libbenchmark-dev
}

check_bench() {
  check_bench_library
  have ffmpeg || need ffmpeg
  have gnuplot || need gnuplot-nox
  have python3 || need python3
}

# Release archives are packed with zip, and the Windows setup program built
# with NSIS; the tests pack and install them too.
check_dist() {
  have zip || need zip
  have makensis || need nsis
}

# The frei0r plug-in in real hosts, and its Kdenlive description.
check_hosts() {
  have melt || need melt
  have gst-launch-1.0 || need gstreamer1.0-tools
  have_pkg gstreamer1.0-plugins-base || need gstreamer1.0-plugins-base  # videoconvert
  have_pkg gstreamer1.0-plugins-good || need gstreamer1.0-plugins-good  # pngdec, imagefreeze
  have_pkg gstreamer1.0-plugins-bad || need gstreamer1.0-plugins-bad    # frei0r
  have xmllint || need libxml2-utils
  have qemu-x86_64 || need qemu-user  # the renderer's tests on older CPU models
  # Kdenlive itself opens a project under Xvfb in its own D-Bus session; the
  # stock frei0r plug-ins keep its "missing package" dialog away.
  have kdenlive || need_as_users_get_it kdenlive
  have Xvfb || need xvfb
  have dbus-run-session || need dbus-daemon
  have_pkg frei0r-plugins || need frei0r-plugins
}

# The arm64 build: Debian's cross compiler, qemu-aarch64 for what the build
# and the tests run, and debootstrap for Debian's own arm64 packages
# (cmake/arm64-root.sh).
needs_arm64_root=no
check_arm64() {
  needs_arm64_root=yes
  have aarch64-linux-gnu-g++ || need g++-aarch64-linux-gnu
  have qemu-aarch64 || need qemu-user
  have debootstrap || need debootstrap
}

# The Debian packages: dpkg-shlibdeps finds their Depends.
check_deb() {
  check_arm64
  have dpkg-shlibdeps || need dpkg-dev
}

# The packages' checks: lintian, and a new Debian root that apt installs
# them into.
check_deb_test() {
  have lintian || need lintian
  have mmdebstrap || need mmdebstrap
  have unshare || need util-linux
}

# The style gates.
check_lint() {
  have clang-format || need clang-format
  have shellcheck || need shellcheck
  have pyflakes3 || need pyflakes3
  have git || need git
}

# The page: emscripten (with binaryen and node) builds the module; the tests
# run it in node and the page in Debian's Chromium.
check_web() {
  have emcc || need emscripten
  have wasm-opt || need binaryen
  have node || need nodejs
}
# Chromium's sandbox needs user namespaces, which a chroot or a container may
# not give; there a user (not root) runs it through Debian's setuid sandbox.
check_browser() {
  have chromium || need chromium
  have_pkg chromium-sandbox || need chromium-sandbox
}

# The DLL's sources parsed by clang as Microsoft's compiler would.
check_msvc_mode() {
  have clang++ || need clang
}

check_fuzz() {
  have clang++ || need clang
  ls /usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a >/dev/null 2>&1 ||
    need libclang-rt-dev
}

if [ $# -eq 0 ]; then
  check_native
  check_obs_build
  check_windows
fi
for goal in "$@"; do
  case "$goal" in
    test) check_native; check_obs_build; check_windows; check_test_base; check_lint; check_msvc_mode
      check_bench_library; check_fuzz; check_dist; check_hosts; check_obs_test; check_web; check_browser
      check_deb; check_deb_test ;;
    lint) check_lint ;;
    linux) check_native; check_obs_build; check_video ;;
    demo) check_native; check_demo ;;
    demo-dll) check_native; check_windows; check_demo_dll ;;
    bench) check_native; check_obs_build; check_windows; check_test_base; check_bench
      have melt || need melt; have_pkg frei0r-plugins || need frei0r-plugins ;;
    fuzz) check_native; check_obs_build; check_windows; check_test_base; check_fuzz ;;
    dist) check_native; check_obs_build; check_windows; check_dist; check_deb ;;
    arm64) check_native; check_arm64 ;;
    deb) check_native; check_obs_build; check_deb ;;
    install) check_native; check_obs_build ;;
    web) check_native; check_web ;;
    web-bench) check_native; check_web; check_browser ;;
    fresh-machine) have mmdebstrap || need mmdebstrap; have unshare || need util-linux ;;
    *) echo "install-deps.sh: unknown goal '$goal'" >&2; exit 2 ;;
  esac
done

# Debian's own arm64 packages for the arm64 build, unpacked once per machine
# by cmake/arm64-root.sh (with debootstrap, installed above): made as root,
# like a package, so that the build after it runs as a user.
make_arm64_root() {
  arm64_root_script=$(dirname "$0")/arm64-root.sh
  sh "$arm64_root_script" --check && return 0
  if [ "$(id -u)" = 0 ]; then
    sh "$arm64_root_script" >/dev/null
  else
    echo "  sudo sh cmake/install-deps.sh $*" >&2
    echo "Missing Debian's arm64 packages for the arm64 build (unpacked once per machine under /var/cache/diamondfade); make them as root with the line above" >&2
    exit 1
  fi
}

if [ -z "$need_packages$need_with_recommends" ]; then
  [ "$needs_arm64_root" = no ] || make_arm64_root "$@"
  exit 0
fi

needs_i386=no
case "$need_packages" in *:i386*) needs_i386=yes ;; esac

if [ "$(id -u)" = 0 ] && have apt-get; then
  echo "Installing:$need_packages$need_with_recommends" >&2
  if [ "$needs_i386" = yes ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -q >&2
  # shellcheck disable=SC2086
  [ -z "$need_packages" ] ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $need_packages >&2
  # shellcheck disable=SC2086
  [ -z "$need_with_recommends" ] ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q $need_with_recommends >&2
else
  # Not root, or not Debian/Ubuntu: the exact lines to run, then one line.
  [ "$needs_i386" = yes ] && echo "  sudo dpkg --add-architecture i386" >&2
  [ -z "$need_packages" ] ||
    echo "  sudo apt-get update && sudo apt-get install -y --no-install-recommends$need_packages" >&2
  [ -z "$need_with_recommends" ] ||
    echo "  sudo apt-get update && sudo apt-get install -y$need_with_recommends" >&2
  if have apt-get; then
    echo "Missing packages:$need_packages$need_with_recommends; install them as root with the line above" >&2
  else
    echo "Missing Debian packages:$need_packages$need_with_recommends; this system has no apt-get, so install its own equivalents (the line above is Debian's)" >&2
  fi
  exit 1
fi
[ "$needs_arm64_root" = no ] || make_arm64_root "$@"
