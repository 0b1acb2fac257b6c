#!/bin/sh
# SPDX-License-Identifier: MIT
# Refuses what make install cannot honour, before anything is installed:
# make install runs it first, and the install script (cmake --install) too.
# Each refusal is one line that says what to do instead.
refuse() {
  echo "install: $*; nothing was installed" >&2
  exit 2
}

# A relative folder would be taken from wherever the install runs: inside
# the checkout (PREFIX=usr for /usr).
for name in PREFIX DESTDIR OFX_DIR; do
  value=
  eval "value=\${$name-}"
  case $value in
    '' | /*) ;;
    *) refuse "$name must be an absolute folder, not '$value'" ;;
  esac
done

# The nearest folder of PATH that exists, which an install would write into.
nearest_folder() {
  folder=$1
  while [ ! -e "$folder" ] && [ "$folder" != / ]; do
    folder=$(dirname "$folder")
  done
  printf '%s\n' "$folder"
}

# Each folder the install writes into must be one this user may write.
prefix=${DESTDIR-}${PREFIX:-/usr/local}
for folder in "$prefix/bin" "$prefix/lib" "$prefix/share" "${DESTDIR-}${OFX_DIR:-/usr/OFX/Plugins}"; do
  writable=$(nearest_folder "$folder")
  if [ ! -d "$writable" ] || [ ! -w "$writable" ]; then
    refuse "no right to write into $writable (for $folder): run 'sudo make install'," \
      "stage it with 'make install DESTDIR=/absolute/folder', or copy them into your own" \
      "folders (~/.frei0r-1/lib, ~/.config/obs-studio/plugins: docs/linux-editors.md, docs/obs.md)"
  fi
done
