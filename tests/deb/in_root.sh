#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a command in a Debian root as a new machine would: chrooted, with
# nothing of this machine's environment but the variables IN_ROOT_KEEP names
# (a space-separated list), in a mount namespace of its own so that nothing
# stays mounted when it ends, even on failure. SHARED, folders of this
# machine separated by ":", are seen at the same paths inside (files the
# command reads and writes, an X server's socket folder); "-" for none.
# Usage: in_root.sh ROOT SHARED COMMAND [ARG...]
set -eu
[ $# -ge 3 ] || { echo "usage: in_root.sh ROOT SHARED COMMAND [ARG...]" >&2; exit 2; }
root=$1 shared=$2
shift 2
# The kept variables as NAME=value words for env, ahead of the command.
for name in ${IN_ROOT_KEEP-}; do
  case $name in *[!A-Za-z0-9_]* | '') echo "in_root.sh: not a variable name: $name" >&2; exit 2 ;; esac
  eval "set=\${$name+yes}"
  # shellcheck disable=SC2154  # set by the eval above
  if [ "$set" = yes ]; then
    eval "value=\$$name"
    # shellcheck disable=SC2154
    set -- "$name=$value" "$@"
  fi
done
# shellcheck disable=SC2016  # expanded by the shell inside the namespace
exec unshare -m --propagation private sh -c '
  root=$1 shared=$2
  shift 2
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  if [ "$shared" != - ]; then
    old_ifs=$IFS
    IFS=:
    for folder in $shared; do
      mkdir -p "$root$folder"
      mount --bind "$folder" "$root$folder"
    done
    IFS=$old_ifs
  fi
  exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
    DEBIAN_FRONTEND=noninteractive "$@"' in_root "$root" "$shared" "$@"
