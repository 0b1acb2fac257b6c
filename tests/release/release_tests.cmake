# The release: the archive make dist ships, and builds that do not depend on
# where they ran. Included by tests/win/CMakeLists.txt, whose Wine setting and
# `wine` fixture the archive test uses. Label "release": `ctest -L release`
# runs only these, `ctest -LE release` all but these.

set(DIAMOND_RELEASE_TEST_DIR ${PROJECT_SOURCE_DIR}/tests/release)
set(DIAMOND_RELEASE_TEST_JOBS 4 CACHE STRING "Parallel jobs of each build in the reproducible-build test")

if(CMAKE_HOST_UNIX)
  add_test(NAME pack_release
    COMMAND bash ${DIAMOND_RELEASE_TEST_DIR}/pack_release_test.sh
            ${PROJECT_SOURCE_DIR}/release/pack-release.sh ${PROJECT_SOURCE_DIR}
            ${CMAKE_BINARY_DIR}/pack-release-test)
  set_tests_properties(pack_release PROPERTIES LABELS release)
endif()

if(CMAKE_HOST_UNIX AND TARGET fxhost)
  add_test(NAME dist_win32_pack
    COMMAND ${CMAKE_COMMAND} --build ${CMAKE_BINARY_DIR} --target dist)
  set_tests_properties(dist_win32_pack PROPERTIES FIXTURES_SETUP dist_win32 LABELS release)

  add_test(NAME dist_win32_unpacked
    COMMAND bash ${DIAMOND_RELEASE_TEST_DIR}/dist_win32_test.sh
            ${CMAKE_BINARY_DIR}/dist/diamondfade-${PROJECT_VERSION}-win32.zip
            $<TARGET_FILE_DIR:diamondfade> ${PROJECT_VERSION} ${CMAKE_BINARY_DIR}/dist-test)
  set_tests_properties(dist_win32_unpacked PROPERTIES ENVIRONMENT "${DIAMOND_WINE_ENV};LC_ALL=C"
    FIXTURES_REQUIRED "wine;dist_win32" LABELS release)

  # The same options as the Makefile's Windows build, without the tests. The
  # copies go under build/ so that nothing is left outside it.
  # A toolchain file among the sources is taken from each copy's own.
  cmake_path(ABSOLUTE_PATH CMAKE_TOOLCHAIN_FILE BASE_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE diamond_toolchain)
  cmake_path(IS_PREFIX PROJECT_SOURCE_DIR ${diamond_toolchain} NORMALIZE diamond_toolchain_inside)
  if(diamond_toolchain_inside)
    cmake_path(RELATIVE_PATH diamond_toolchain BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
  endif()
  set(diamond_win32_options
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DCMAKE_TOOLCHAIN_FILE=${diamond_toolchain}
    -DDIAMOND_BUILD_TESTS=OFF)
  add_test(NAME reproducible_win32_build
    COMMAND bash ${DIAMOND_RELEASE_TEST_DIR}/reproducible_build_test.sh
            ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/reproducible ${DIAMOND_RELEASE_TEST_JOBS}
            "diamondfade fxhost dist"
            "bin/diamondfade.dll bin/fxhost.exe dist/diamondfade-${PROJECT_VERSION}-win32.zip"
            --compare-with ${CMAKE_BINARY_DIR} "bin/diamondfade.dll bin/fxhost.exe"
            -- ${diamond_win32_options})
  set_tests_properties(reproducible_win32_build PROPERTIES
    LABELS release TIMEOUT 600 PROCESSORS ${DIAMOND_RELEASE_TEST_JOBS})
endif()
