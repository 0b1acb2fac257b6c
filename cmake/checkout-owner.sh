#!/bin/sh
# SPDX-License-Identifier: MIT
# When root runs a goal in a checkout another user owns (sudo make install),
# what is built stays that user's: the build runs as the checkout's owner,
# and whatever root wrote into the build folder is handed back to them, so
# that no later goal of theirs (make web, make test) meets a file it cannot
# replace. As that user, or in a checkout root owns, it changes nothing.
# Usage: checkout-owner.sh run BUILD_DIR COMMAND...
#        checkout-owner.sh give-back BUILD_DIR
set -eu
what=$1
build=$2
shift 2

owner=$(stat -c %u .)
if [ "$(id -u)" != 0 ] || [ "$owner" = 0 ]; then
  [ "$what" = run ] && exec "$@"
  exit 0
fi
group=$(stat -c %g .)

# Files of root's in the build folder (this install's, or an earlier one's)
# become the owner's; nothing else there changes hands.
give_back() {
  [ ! -e "$build" ] || chown -R --from=0 "$owner:$group" "$build"
}

case $what in
  give-back) give_back ;;
  run)
    give_back
    # The owner's own home and names, so that nothing of root's is written to.
    home=$(getent passwd "$owner" | cut -d: -f6) || home=
    name=$(getent passwd "$owner" | cut -d: -f1) || name=
    if [ -n "$name" ]; then
      groups=--init-groups
    else
      groups=--clear-groups
    fi
    echo "Building as $(if [ -n "$name" ]; then echo "$name"; else echo "user $owner"; fi), who owns this checkout" >&2
    exec setpriv --reuid="$owner" --regid="$group" $groups \
      env HOME="${home:-/nonexistent}" USER="${name:-$owner}" LOGNAME="${name:-$owner}" "$@"
    ;;
  *) echo "checkout-owner.sh: unknown action '$what'" >&2; exit 2 ;;
esac
