#!/bin/sh
# SPDX-License-Identifier: MIT
# Makes the build's own Wine prefix (WINEPREFIX) once, and waits until Wine
# has finished setting it up, so that the tests start from a settled prefix.
set -e
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot --init >/dev/null 2>&1 || true
fi
wineserver -w
test -f "$WINEPREFIX/system.reg"
