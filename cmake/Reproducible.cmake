# SPDX-License-Identifier: MIT
# Two builds of the same sources in different folders give the same bytes.
# tests/release/reproducible_build_test.sh holds the build to it.

if(NOT MSVC)
  # No folder of this machine in __FILE__, debug info or anything else the
  # compiler writes. The build folder, usually inside the sources, comes
  # second because the last matching map wins.
  add_compile_options(
    $<${DIAMOND_CODE}:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>
    $<${DIAMOND_CODE}:-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>)
endif()

if(MINGW)
  # Otherwise the linker writes the time of the link into the PE header and
  # the export table.
  add_link_options(-Wl,--no-insert-timestamp)
endif()
