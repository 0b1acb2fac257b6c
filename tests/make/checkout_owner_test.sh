#!/bin/bash
# SPDX-License-Identifier: MIT
# Root building in a checkout another user owns (sudo make install): the
# build runs as that user, and files root left in the build folder, from
# this install or an earlier one, become theirs; in a checkout root owns,
# root builds as root. Needs root (exit 77, skipped, otherwise).
# Usage: checkout_owner_test.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
script=$source_dir/cmake/checkout-owner.sh

fail() { echo "checkout_owner_test: $*" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "checkout_owner_test: needs root, skipped"; exit 77; }

owner_of() { stat -c %u:%g "$1"; }
rm -rf "$work"
user_tree=$work/users
root_tree=$work/roots
mkdir -p "$user_tree/build/linux" "$root_tree"
chmod 755 "$work"
touch "$user_tree/build/linux/earlier-install"
chown -R 65534:65534 "$user_tree"
chown 0:0 "$user_tree/build/linux/earlier-install"  # what an earlier sudo make install left

(cd "$user_tree" && sh "$script" run build sh -c 'id -u >build/who && touch build/linux/built') 2>/dev/null
[ "$(cat "$user_tree/build/who")" = 65534 ] || fail "in a user's checkout, root built as $(cat "$user_tree/build/who")"
for file in build/linux/earlier-install build/linux/built; do
  [ "$(owner_of "$user_tree/$file")" = 65534:65534 ] ||
    fail "$file is $(owner_of "$user_tree/$file"), not the checkout owner's"
done
touch "$user_tree/build/linux/install_manifest.txt"  # what cmake --install writes as root
(cd "$user_tree" && sh "$script" give-back build)
[ "$(owner_of "$user_tree/build/linux/install_manifest.txt")" = 65534:65534 ] ||
  fail "the install's own file stayed root's"

(cd "$root_tree" && sh "$script" run build sh -c 'id -u >who')
[ "$(cat "$root_tree/who")" = 0 ] || fail "in root's checkout, root built as $(cat "$root_tree/who")"
rm -rf "$work"
echo "checkout_owner_test: root builds as the checkout's owner and hands back what it wrote"
