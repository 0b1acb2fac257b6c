# SPDX-License-Identifier: MIT
# The release: the archives make dist ships, and builds that do not depend
# on where they ran. Included by tests/win/CMakeLists.txt, whose Wine setting
# and `wine` fixture the Windows archive test uses, and by
# tests/CMakeLists.txt in a build that makes the frei0r plug-in. Label
# "release": `ctest -L release` runs only these, `ctest -LE release` all but
# these.

if(NOT CMAKE_HOST_UNIX)
  return()
endif()

set(DIAMOND_RELEASE_TEST_DIR ${PROJECT_SOURCE_DIR}/tests/release)
set(DIAMOND_RELEASE_TEST_JOBS 4 CACHE STRING "Parallel jobs of each build in the reproducible-build tests")

# The build, packed by its own `dist` target, then unpacked and checked by
# SCRIPT ARCHIVE ARGS... (ENVIRONMENT and FIXTURES_REQUIRED as given).
function(diamond_dist_test name script archive)
  cmake_parse_arguments(PARSE_ARGV 3 TEST "" "" "ARGS;ENVIRONMENT;FIXTURES_REQUIRED")
  list(PREPEND TEST_FIXTURES_REQUIRED ${name})
  add_test(NAME ${name}_pack COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target dist)
  set_tests_properties(${name}_pack PROPERTIES FIXTURES_SETUP ${name} LABELS release)
  add_test(NAME ${name}_unpacked
    COMMAND bash ${DIAMOND_RELEASE_TEST_DIR}/${script} ${CMAKE_BINARY_DIR}/dist/${archive} ${TEST_ARGS}
            ${PROJECT_VERSION} ${CMAKE_BINARY_DIR}/${name}-test)
  set_tests_properties(${name}_unpacked PROPERTIES
    FIXTURES_REQUIRED "${TEST_FIXTURES_REQUIRED}" LABELS release)
  if(TEST_ENVIRONMENT)
    set_tests_properties(${name}_unpacked PROPERTIES ENVIRONMENT "${TEST_ENVIRONMENT}")
  endif()
endfunction()

# The sources copied into two other folders and built there with OPTIONS:
# the OUTPUTS must be the same bytes in both, and the COMPARED ones the same
# bytes as this build's.
function(diamond_reproducible_test name)
  cmake_parse_arguments(PARSE_ARGV 1 TEST "" "" "TARGETS;OUTPUTS;COMPARED;OPTIONS")
  list(JOIN TEST_TARGETS " " targets)
  list(JOIN TEST_OUTPUTS " " outputs)
  list(JOIN TEST_COMPARED " " compared)
  add_test(NAME ${name}
    COMMAND bash ${DIAMOND_RELEASE_TEST_DIR}/reproducible_build_test.sh
            ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/${name} ${DIAMOND_RELEASE_TEST_JOBS}
            ${targets} ${outputs} --compare-with ${CMAKE_BINARY_DIR} ${compared}
            -- -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DDIAMOND_BUILD_TESTS=OFF ${TEST_OPTIONS})
  set_tests_properties(${name} PROPERTIES
    LABELS release TIMEOUT 600 PROCESSORS ${DIAMOND_RELEASE_TEST_JOBS})
endfunction()

if(WIN32)
  add_test(NAME pack_release
    COMMAND bash ${DIAMOND_RELEASE_TEST_DIR}/pack_release_test.sh
            ${PROJECT_SOURCE_DIR}/release/pack-release.sh ${PROJECT_SOURCE_DIR}
            ${CMAKE_BINARY_DIR}/pack-release-test)
  set_tests_properties(pack_release PROPERTIES LABELS release)
endif()

if(WIN32 AND TARGET fxhost)
  set(archive diamondfade-${PROJECT_VERSION}-win32.zip)
  set(win64_ofx none)
  if(DIAMOND_WIN64_BUILD_DIR)
    set(win64_ofx ${DIAMOND_WIN64_BUILD_DIR}/diamondfade.ofx.bundle/Contents/Win64/diamondfade.ofx)
  endif()
  set(luma_dir none)
  if(DIAMOND_LINUX_BUILD_DIR)
    set(luma_dir ${DIAMOND_LINUX_BUILD_DIR}/lumas)
  endif()
  diamond_dist_test(dist_win32 dist_win32_test.sh ${archive}
    ARGS $<TARGET_FILE_DIR:diamondfade> ${win64_ofx} ${luma_dir}
    ENVIRONMENT ${DIAMOND_WINE_ENV} LC_ALL=C
    FIXTURES_REQUIRED wine)

  # The setup program beside the archive, installed and uninstalled under
  # 64-bit Wine in a prefix of its own.
  if(DIAMOND_WIN64_BUILD_DIR AND DIAMOND_LINUX_BUILD_DIR)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
    diamond_wine_env(setup_wine_env "")
    list(REMOVE_ITEM setup_wine_env "WINEPREFIX=")
    add_test(NAME dist_win32_setup_under_wine
      COMMAND ${Python3_EXECUTABLE} ${DIAMOND_RELEASE_TEST_DIR}/setup_win_test.py
              ${CMAKE_BINARY_DIR}/dist/diamondfade-${PROJECT_VERSION}-setup.exe
              ${CMAKE_BINARY_DIR}/setup-test)
    set_tests_properties(dist_win32_setup_under_wine PROPERTIES
      ENVIRONMENT "${setup_wine_env};WIN64_BUILD=${DIAMOND_WIN64_BUILD_DIR};WIN_BIN=$<TARGET_FILE_DIR:diamondfade>;LINUX_BUILD=${DIAMOND_LINUX_BUILD_DIR}"
      FIXTURES_REQUIRED dist_win32 LABELS release TIMEOUT 600)
  endif()

  # A toolchain file among the sources is taken from each copy's own.
  cmake_path(ABSOLUTE_PATH CMAKE_TOOLCHAIN_FILE BASE_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE toolchain)
  cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${toolchain} NORMALIZE toolchain_inside)
  if(toolchain_inside)
    cmake_path(RELATIVE_PATH toolchain BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
  endif()
  diamond_reproducible_test(reproducible_win32_build
    TARGETS diamondfade fxhost diamondfade-luma dist
    OUTPUTS bin/diamondfade.dll bin/fxhost.exe bin/diamondfade-luma.exe dist/${archive}
    COMPARED bin/diamondfade.dll bin/fxhost.exe bin/diamondfade-luma.exe
    OPTIONS -DCMAKE_TOOLCHAIN_FILE=${toolchain})
endif()

if(NOT WIN32)
  add_test(NAME licence_tags
    COMMAND bash ${DIAMOND_RELEASE_TEST_DIR}/licence_tags_test.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(licence_tags PROPERTIES LABELS release)
endif()

if(NOT WIN32 AND TARGET diamondfade_frei0r)
  set(archive diamondfade-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR}.tar.gz)
  set(obs_module none)
  if(TARGET diamond_fade_obs)
    set(obs_module $<TARGET_FILE:diamond_fade_obs>)
  endif()
  diamond_dist_test(dist_linux dist_linux_test.sh ${archive}
    ARGS $<TARGET_FILE:diamondfade_frei0r> $<TARGET_FILE:diamondfade_ofx> ${obs_module})

  diamond_reproducible_test(reproducible_linux_build
    TARGETS diamondfade_frei0r dist
    OUTPUTS frei0r-1/diamondfade.so dist/${archive}
    COMPARED frei0r-1/diamondfade.so
    OPTIONS -DDIAMOND_SANITIZE=OFF)
endif()
