# SPDX-License-Identifier: MIT
# The release version is project(VERSION) in the top CMakeLists.txt and
# nowhere else. Code links diamond_version and includes diamond_version.h;
# scripts read version.txt in the build folder, and CMake rules pass
# PROJECT_VERSION on.
#
# The DLL's version resource (resources/diamondfade.rc) does not follow it:
# hosts and installers compare its file and product version, so they stay
# 3.0.0.0 and "3.0" whatever the release is called.

if(NOT PROJECT_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "project(VERSION) must be MAJOR.MINOR.PATCH, not '${PROJECT_VERSION}'")
endif()

set(DIAMOND_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/cmake/diamond_version.h.in
  ${DIAMOND_GENERATED_DIR}/diamond_version.h @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/version.txt.in ${PROJECT_BINARY_DIR}/version.txt @ONLY)

add_library(diamond_version INTERFACE)
target_include_directories(diamond_version INTERFACE ${DIAMOND_GENERATED_DIR})
