# SPDX-License-Identifier: MIT
# Warnings, code generation and sanitizers shared by every target.

# Options for the C and C++ compilers only, never for the resource compiler.
set(DIAMOND_CODE "$<COMPILE_LANGUAGE:C,CXX>")

if(MSVC)
  add_compile_options($<${DIAMOND_CODE}:/utf-8>)
else()
  # Every 32-bit x86 target may use SSE2: it is the plug-in's baseline.
  # (Emscripten calls WebAssembly x86 too; web/ chooses its own code generation.)
  if(NOT EMSCRIPTEN AND CMAKE_SIZEOF_VOID_P EQUAL 4 AND
     CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|i[3-6]86|X86)$")
    add_compile_options($<${DIAMOND_CODE}:-msse2> $<${DIAMOND_CODE}:-mfpmath=sse>)
  endif()
endif()

if(MINGW AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  # 32-bit hosts built with Microsoft's compiler keep the stack only 4-byte
  # aligned; realign where the code needs more, so that no SSE spill can
  # fault. (The 64-bit ABI aligns it to 16 bytes.)
  add_compile_options($<${DIAMOND_CODE}:-mincoming-stack-boundary=2>)
endif()
if(MINGW)
  # Nothing of MinGW's runtime may be needed on the user's machine.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

# CI builds with warnings as errors, so that no warning lands; a user's
# newer compiler with new warnings still builds.
option(DIAMOND_WERROR "Treat compiler warnings as errors" OFF)

function(diamond_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4 $<$<BOOL:${DIAMOND_WERROR}>:/WX>)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${DIAMOND_WERROR}>:-Werror>)
  endif()
endfunction()

# Code generation for one more instruction set (SSSE3 or AVX2) in one file
# alone; its code runs only where the kernel table finds the CPU has it.
function(diamond_enable_instruction_set source set)
  if(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|i[3-6]86|X86|x86_64|AMD64|amd64)$")
    return()
  endif()
  if(MSVC)
    # MSVC emits SSSE3 intrinsics under its SSE2 baseline; AVX2 needs /arch.
    if(set STREQUAL "AVX2")
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS /arch:AVX2)
    endif()
  else()
    string(TOLOWER ${set} flag)
    set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS -m${flag})
  endif()
endfunction()

if(DIAMOND_SANITIZE AND NOT MSVC AND NOT WIN32)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
