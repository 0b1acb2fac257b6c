#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command in a Debian root as a new machine would: chrooted, with
# nothing of this machine's environment, in a mount namespace of its own so
# that nothing stays mounted when it ends, even on failure. SHARED, a folder
# of this machine, is seen at the same path inside (for files the command
# reads and writes); "-" for none.
# Usage: in_root.sh ROOT SHARED COMMAND [ARG...]
set -eu
[ $# -ge 3 ] || { echo "usage: in_root.sh ROOT SHARED COMMAND [ARG...]" >&2; exit 2; }
root=$1 shared=$2
shift 2
# shellcheck disable=SC2016  # expanded by the shell inside the namespace
exec unshare -m --propagation private sh -c '
  root=$1 shared=$2
  shift 2
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  if [ "$shared" != - ]; then
    mkdir -p "$root$shared"
    mount --bind "$shared" "$root$shared"
  fi
  exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"' in_root "$root" "$shared" "$@"
