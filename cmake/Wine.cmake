# SPDX-License-Identifier: MIT
# The environment of every test that runs a Windows program under Wine: a
# prefix of the build's own, no Wine debug output, and no offer to install
# Mono or Gecko, which would stop a test waiting for a click. Extra entries
# (WINEARCH=win64) follow.
function(diamond_wine_env out prefix)
  set(${out} "WINEPREFIX=${prefix}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=" ${ARGN}
    PARENT_SCOPE)
endfunction()
