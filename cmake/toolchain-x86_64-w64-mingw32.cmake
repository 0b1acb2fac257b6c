# SPDX-License-Identifier: MIT
# Cross-compiles the 64-bit Windows OpenFX plug-in with Debian's MinGW-w64
# (posix threads, everything linked statically), and runs its test host under
# 64-bit Wine. This build makes the OFX bundle's Win64 binary and its tests
# only; the 32-bit DLL has its own build (toolchain-i686-w64-mingw32.cmake).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(DIAMOND_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DIAMOND_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DIAMOND_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${DIAMOND_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DIAMOND_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(DIAMOND_OFX_ONLY ON CACHE BOOL "Build only the OpenFX plug-in and its tests" FORCE)

find_program(DIAMOND_WINE NAMES wine)
if(DIAMOND_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DIAMOND_WINE})
endif()
