#!/bin/sh
# SPDX-License-Identifier: MIT
# Refuses what make install cannot honour, before anything is installed:
# make install runs it first, and the install script (cmake --install) too.
case ${OFX_DIR-} in
  '' | /*) ;;
  *)
    echo "install: OFX_DIR must be an absolute folder, not '$OFX_DIR'; nothing was installed" >&2
    exit 2
    ;;
esac
