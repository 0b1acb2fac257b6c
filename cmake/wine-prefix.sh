#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes the build's own Wine prefix (WINEPREFIX) once, and waits until Wine
# has finished setting it up, so that the tests start from a settled prefix.
# Made with the build's Wine settings whoever runs it, so that making it
# never stops for an offer to install Mono or Gecko.
set -e
if [ -z "${WINEPREFIX-}" ]; then
  echo "wine-prefix.sh: set WINEPREFIX to the build's own Wine prefix" >&2
  exit 2
fi
# shellcheck source=cmake/wine-env.sh
. "$(dirname "$0")/wine-env.sh"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
fi
wineserver -w
test -f "$WINEPREFIX/system.reg"
