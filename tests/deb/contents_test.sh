#!/bin/sh
# SPDX-License-Identifier: MIT
# A Debian package as made: lintian finds no error, and no warning but the
# ones docs/building.md explains; it holds each product where its host looks,
# built for its architecture; its Depends are run-time libraries only.
# Usage: contents_test.sh DEB OFX_ARCH MULTIARCH ELF_MACHINE
set -eu
deb=$1 ofx_arch=$2 multiarch=$3 machine=$4
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -f "$deb" ] || fail "no package $deb"

# The warnings docs/building.md explains: the OpenFX standard's folder
# (/usr/OFX), which the File Hierarchy Standard does not know, and no
# manual page for diamondfade-luma (its usage text is the manual).
explained="file-in-unusual-dir non-standard-dir-in-usr no-manual-page"
tags=$(lintian --no-cfg "$deb" 2>/dev/null | sed -n 's/^\([EW]\): [^ ]*: \([^ ]*\).*/\1 \2/p' | sort -u)
echo "lintian:"; echo "$tags" | sed 's/^/  /'
if echo "$tags" | grep -q '^E '; then fail "lintian reports errors"; fi
for tag in $(echo "$tags" | sed -n 's/^W //p'); do
  case " $explained " in *" $tag "*) ;; *) fail "lintian warning $tag is not explained in docs/building.md" ;; esac
done

contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
for path in \
  ./usr/lib/frei0r-1/diamondfade.so \
  ./usr/share/kdenlive/transitions/frei0r_diamondfade.xml \
  ./usr/share/diamondfade/kdenlive/frei0r.diamondfade.json \
  "./usr/lib/$multiarch/obs-plugins/diamond-fade.so" \
  ./usr/share/obs/obs-plugins/diamond-fade/diamond_fade_transition.effect \
  "./usr/OFX/Plugins/diamondfade.ofx.bundle/Contents/$ofx_arch/diamondfade.ofx" \
  ./usr/OFX/Plugins/diamondfade.ofx.bundle/Contents/Resources/org.diamondfade.DiamondFade.png \
  ./usr/bin/diamondfade-luma \
  ./usr/share/diamondfade/lumas/diamondfade-1920x1080.png \
  ./usr/share/doc/diamondfade/copyright \
  ./usr/share/doc/diamondfade/changelog.gz; do
  echo "$contents" | grep -qxF "$path" || fail "the package has no $path"
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
for binary in usr/lib/frei0r-1/diamondfade.so "usr/lib/$multiarch/obs-plugins/diamond-fade.so" \
  "usr/OFX/Plugins/diamondfade.ofx.bundle/Contents/$ofx_arch/diamondfade.ofx" usr/bin/diamondfade-luma; do
  readelf -h "$unpacked/$binary" | grep -q "Machine:.*$machine" || fail "$binary is not built for $machine"
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
echo "$depends" | grep -q 'libc6 (>= ' || fail "Depends names no C library"
if echo "$depends" | tr ',' '\n' | grep -qE -- '-dev|cmake|g\+\+|gcc( |$)'; then
  fail "Depends names what only the build needs: $depends"
fi
echo "ok: $deb"
