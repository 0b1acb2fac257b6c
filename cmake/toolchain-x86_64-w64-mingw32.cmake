# SPDX-License-Identifier: MIT
# Cross-compiles the 64-bit Windows OpenFX plug-in with Debian's MinGW-w64,
# and runs its test host under 64-bit Wine. This build makes the OFX bundle's
# Win64 binary and its tests only; the 32-bit DLL has its own build
# (toolchain-i686-w64-mingw32.cmake).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(DIAMOND_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGWToolchain.cmake)

set(DIAMOND_OFX_ONLY ON CACHE BOOL "Build only the OpenFX plug-in and its tests" FORCE)
