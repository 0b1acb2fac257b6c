#!/bin/sh
# SPDX-License-Identifier: MIT
# Debian's own arm64 melt, from the arm64 root (cmake/arm64-root.sh, made
# once per machine), under qemu-aarch64: this machine has no arm64 CPU and
# no binfmt_misc, so qemu is called by name. Arguments go to melt.
set -eu
root=$(sh "$(dirname "$0")/../../cmake/arm64-root.sh")
exec qemu-aarch64 -L "$root" "$root/usr/bin/melt" "$@"
