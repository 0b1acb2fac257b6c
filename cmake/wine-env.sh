# shellcheck shell=sh
# SPDX-License-Identifier: MIT
# The environment of every Windows program the build runs under Wine, with
# WINEPREFIX, the build's own prefix, set by the caller: no Wine debug
# output, and no offer to install Mono or Gecko, which would stop a run
# waiting for a click. Sourced by the scripts that run Wine; diamond_wine_env()
# in cmake/Wine.cmake reads the same lines for the tests, so each stays
# "export NAME=value" with a plain value (no quotes, spaces or $).
export WINEDEBUG=-all
export WINEDLLOVERRIDES=mscoree,mshtml=
