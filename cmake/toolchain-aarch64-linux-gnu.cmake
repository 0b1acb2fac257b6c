# SPDX-License-Identifier: MIT
# Linux on arm64 (AArch64), cross-built with Debian's g++-aarch64-linux-gnu.
# Libraries and headers the build needs beyond the C and C++ runtimes
# (zlib, libobs, GoogleTest, frei0r.h) come from Debian's own arm64
# packages unpacked into DIAMOND_ARM64_ROOT (cmake/arm64-root.sh). What the
# build runs (the luma maps are drawn then) and the tests run under
# qemu-aarch64 with that root as the library folder.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
# GCC 12 for AArch64 warns of a store past the end inside std::vector's own
# insert (tools/luma's PNG chunks), where there is none: a known false
# positive of that compiler's inliner, which the x86 GCC 12 does not give.
set(CMAKE_CXX_FLAGS_INIT "-Wno-stringop-overflow")

if(NOT DIAMOND_ARM64_ROOT)
  set(DIAMOND_ARM64_ROOT /var/cache/diamondfade/arm64-bookworm)
endif()
set(DIAMOND_ARM64_ROOT ${DIAMOND_ARM64_ROOT} CACHE PATH "Debian's arm64 packages, unpacked (cmake/arm64-root.sh)")
if(NOT EXISTS ${DIAMOND_ARM64_ROOT}/.diamondfade-root)
  message(FATAL_ERROR "${DIAMOND_ARM64_ROOT}: no arm64 root; make it with cmake/arm64-root.sh")
endif()

set(CMAKE_FIND_ROOT_PATH ${DIAMOND_ARM64_ROOT} /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The root's libraries need others of the root at link time.
set(DIAMOND_ARM64_LIBS ${DIAMOND_ARM64_ROOT}/usr/lib/aarch64-linux-gnu)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${DIAMOND_ARM64_LIBS}:${DIAMOND_ARM64_ROOT}/lib/aarch64-linux-gnu")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${CMAKE_EXE_LINKER_FLAGS_INIT}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${CMAKE_EXE_LINKER_FLAGS_INIT}")

find_program(DIAMOND_QEMU_AARCH64 qemu-aarch64 REQUIRED)
# The root's own loader and C library with its other libraries: a loader of
# one C library build with another's libc.so (the cross one's with the
# root's) was seen to hang the first thread that waits.
set(CMAKE_CROSSCOMPILING_EMULATOR ${DIAMOND_QEMU_AARCH64} -L ${DIAMOND_ARM64_ROOT})
