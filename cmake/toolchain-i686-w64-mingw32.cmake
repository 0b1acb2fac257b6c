# SPDX-License-Identifier: MIT
# Cross-compiles the 32-bit Windows plug-in with Debian's MinGW-w64, and runs
# the Windows test programs under Wine.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(DIAMOND_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/MinGWToolchain.cmake)
