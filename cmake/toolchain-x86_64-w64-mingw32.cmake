# SPDX-License-Identifier: MIT
# Cross-compiles the 64-bit Windows plug-ins with Debian's MinGW-w64 (the
# OFX bundle's Win64 binary, the frei0r DLL and the OBS module), and runs
# their tests under 64-bit Wine. The 32-bit DLL has its own build
# (toolchain-i686-w64-mingw32.cmake).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(DIAMOND_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGWToolchain.cmake)

set(DIAMOND_WIN64_PLUGINS ON CACHE BOOL "Build only the 64-bit Windows plug-ins and their tests" FORCE)
