# SPDX-License-Identifier: MIT
# What both MinGW-w64 toolchain files set, once DIAMOND_MINGW_PREFIX names
# the target (i686-w64-mingw32, x86_64-w64-mingw32). The posix thread model:
# its C++ library has std::thread and std::mutex, which the tests use.
# Everything is linked statically, so nothing built imports MinGW's runtime.
# The Windows test programs run under Wine where it is installed.
set(CMAKE_SYSTEM_NAME Windows)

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
