# SPDX-License-Identifier: MIT
# libobs for the Windows module, as the target OBS::libobs: Debian's libobs
# headers (the API the Linux module is built against) and an import library
# of OBS's obs.dll that dlltool makes from our own list of the functions the
# module calls (libobs-imports.def). Nothing of a Windows OBS build goes into
# the module's build.
find_path(DIAMOND_LIBOBS_HEADERS obs-module.h PATHS /usr/include/obs
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
# The headers include SIMDe's SSE2 emulation under MinGW.
find_path(DIAMOND_SIMDE_PARENT simde/x86/sse2.h PATHS /usr/include
  NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_program(DIAMOND_DLLTOOL ${DIAMOND_MINGW_PREFIX}-dlltool)
if(NOT DIAMOND_LIBOBS_HEADERS OR NOT DIAMOND_SIMDE_PARENT OR NOT DIAMOND_DLLTOOL)
  message(STATUS "OBS module: libobs headers (libobs-dev), SIMDe or dlltool not found, not built")
  return()
endif()

# SIMDe alone in a folder of the build's: no other header of the Linux
# system is on the Windows build's path.
set(simde_folder ${CMAKE_BINARY_DIR}/libobs-include)
file(MAKE_DIRECTORY ${simde_folder})
file(CREATE_LINK ${DIAMOND_SIMDE_PARENT}/simde ${simde_folder}/simde SYMBOLIC)

# diamond_obs_import_library(TARGET DEF): TARGET links an import library of
# obs.dll made from DEF, a list of the functions it calls.
function(diamond_obs_import_library target def)
  set(library ${CMAKE_BINARY_DIR}/libobs-import/${target}.dll.a)
  add_custom_command(OUTPUT ${library}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/libobs-import
    COMMAND ${DIAMOND_DLLTOOL} --input-def ${def} --dllname obs.dll --output-lib ${library}
    DEPENDS ${def}
    VERBATIM)
  add_custom_target(${target}_libobs_import DEPENDS ${library})
  add_dependencies(${target} ${target}_libobs_import)
  target_link_libraries(${target} PRIVATE ${library})
endfunction()

add_library(OBS::libobs INTERFACE IMPORTED GLOBAL)
target_include_directories(OBS::libobs SYSTEM INTERFACE ${DIAMOND_LIBOBS_HEADERS} ${simde_folder})
