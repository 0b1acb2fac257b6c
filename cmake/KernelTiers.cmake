# SPDX-License-Identifier: MIT
# The row-kernel tiers, read from the list the renderer compiles
# (render/include/diamond/kernel_tiers.def, or kernel_tiers_arm64.def on
# arm64), for the tests and the benchmark that run every
# tier through the plug-ins' own switch, DIAMONDFADE_DISABLE:
#   DIAMOND_KERNEL_TIERS        every tier as NAME:words, slowest first
#   DIAMOND_KERNEL_TIER_NAMES   their names
#   DIAMOND_SLOWER_TIERS        the tiers below the fastest, as NAME:words
#   ${CMAKE_BINARY_DIR}/kernel_tiers.txt
#                               every tier a NAME:words line, fastest first,
#                               for bench/run.sh
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(diamond_tier_file kernel_tiers_arm64.def)
else()
  set(diamond_tier_file kernel_tiers.def)
endif()
get_filename_component(DIAMOND_KERNEL_TIER_LIST
  ${CMAKE_CURRENT_LIST_DIR}/../render/include/diamond/${diamond_tier_file} ABSOLUTE)
# An edit of the list configures the build again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DIAMOND_KERNEL_TIER_LIST})

file(STRINGS ${DIAMOND_KERNEL_TIER_LIST} diamond_tier_lines REGEX "^DIAMOND_KERNEL_TIER\\(")
set(DIAMOND_KERNEL_TIERS "")
set(DIAMOND_KERNEL_TIER_NAMES "")
foreach(line IN LISTS diamond_tier_lines)
  if(NOT line MATCHES "^DIAMOND_KERNEL_TIER\\(([A-Za-z0-9_]+), [^,\"]+, \"([a-z0-9 ]*)\"\\)$")
    message(FATAL_ERROR "${DIAMOND_KERNEL_TIER_LIST}: not a tier of the form "
      "DIAMOND_KERNEL_TIER(NAME, needs, \"words\"): ${line}")
  endif()
  list(APPEND DIAMOND_KERNEL_TIERS "${CMAKE_MATCH_1}:${CMAKE_MATCH_2}")
  list(APPEND DIAMOND_KERNEL_TIER_NAMES "${CMAKE_MATCH_1}")
endforeach()
list(LENGTH DIAMOND_KERNEL_TIERS diamond_tier_count)
if(diamond_tier_count EQUAL 0)
  message(FATAL_ERROR "${DIAMOND_KERNEL_TIER_LIST}: no kernel tiers found")
endif()

math(EXPR diamond_slower_count "${diamond_tier_count} - 1")
list(SUBLIST DIAMOND_KERNEL_TIERS 0 ${diamond_slower_count} DIAMOND_SLOWER_TIERS)

set(diamond_fastest_first ${DIAMOND_KERNEL_TIERS})
list(REVERSE diamond_fastest_first)
list(JOIN diamond_fastest_first "\n" diamond_tier_text)
# Written only when it changes.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/kernel_tiers.txt CONTENT "${diamond_tier_text}\n" @ONLY)
