# Warnings, code generation and sanitizers shared by every target.

# Options for the C and C++ compilers only, never for the resource compiler.
set(DIAMOND_CODE "$<COMPILE_LANGUAGE:C,CXX>")

if(MSVC)
  add_compile_options($<${DIAMOND_CODE}:/utf-8>)
else()
  # Every 32-bit x86 target may use SSE2: it is the plug-in's baseline.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|i[3-6]86|X86)$")
    add_compile_options($<${DIAMOND_CODE}:-msse2> $<${DIAMOND_CODE}:-mfpmath=sse>)
  endif()
endif()

if(MINGW)
  # Hosts built with Microsoft's compiler keep the stack only 4-byte aligned;
  # realign where the code needs more, so that no SSE spill can fault.
  add_compile_options($<${DIAMOND_CODE}:-mincoming-stack-boundary=2>)
  # Nothing of MinGW's runtime may be needed on the user's machine.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

function(diamond_set_warnings target)
  if(MSVC)
    target_compile_options(${target} PRIVATE /W4)
  else()
    target_compile_options(${target} PRIVATE -Wall -Wextra)
  endif()
endfunction()

function(diamond_enable_avx2 source)
  if(MSVC)
    set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS /arch:AVX2)
  elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|i[3-6]86|X86|x86_64|AMD64|amd64)$")
    set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS -mavx2)
  endif()
endfunction()

if(DIAMOND_SANITIZE AND NOT MSVC AND NOT WIN32)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
