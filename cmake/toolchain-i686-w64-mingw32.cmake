# SPDX-License-Identifier: MIT
# Cross-compiles the 32-bit Windows plug-in with Debian's MinGW-w64, and runs
# the Windows test programs under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(DIAMOND_MINGW_PREFIX i686-w64-mingw32)
# The posix thread model: its C++ library has std::thread and std::mutex,
# which the tests use. Everything is linked statically, so the DLL still
# imports nothing of MinGW's.
set(CMAKE_C_COMPILER ${DIAMOND_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DIAMOND_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${DIAMOND_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DIAMOND_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(DIAMOND_WINE NAMES wine)
if(DIAMOND_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DIAMOND_WINE})
endif()
