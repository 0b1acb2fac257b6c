# SPDX-License-Identifier: MIT
# The environment of every test that runs a Windows program under Wine: a
# prefix of the build's own and the settings of cmake/wine-env.sh, which the
# scripts that run Wine source. Extra entries (WINEARCH=win64) follow.
set(DIAMOND_WINE_ENV_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/wine-env.sh)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${DIAMOND_WINE_ENV_SCRIPT})
file(STRINGS ${DIAMOND_WINE_ENV_SCRIPT} DIAMOND_WINE_SETTINGS REGEX "^export ")
list(TRANSFORM DIAMOND_WINE_SETTINGS REPLACE "^export " "")
foreach(setting IN LISTS DIAMOND_WINE_SETTINGS)
  if(NOT setting MATCHES "^[A-Z_]+=[^\"' $]*$")
    message(FATAL_ERROR "${DIAMOND_WINE_ENV_SCRIPT}: not export NAME=plain-value: ${setting}")
  endif()
endforeach()
if(NOT DIAMOND_WINE_SETTINGS)
  message(FATAL_ERROR "${DIAMOND_WINE_ENV_SCRIPT}: no Wine settings found")
endif()

function(diamond_wine_env out prefix)
  set(${out} "WINEPREFIX=${prefix}" ${DIAMOND_WINE_SETTINGS} ${ARGN} PARENT_SCOPE)
endfunction()
