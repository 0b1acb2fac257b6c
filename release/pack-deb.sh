#!/bin/sh
# SPDX-License-Identifier: MIT
# The Debian package of one Linux build, made with Debian's own tools: the
# build's install rules staged under /usr (cmake --install with DESTDIR),
# binaries stripped as dh_strip strips them, the documentation and the
# copyright file in /usr/share/doc/diamondfade, Depends from what the
# binaries link as dpkg-shlibdeps finds it, and dpkg-deb to pack it.
#
# Usage: pack-deb.sh BUILD ARCH VERSION SOURCE OUTPUT_DIR [ARM64_ROOT]
#   ARCH         Debian's name of the build's architecture (amd64, arm64)
#   ARM64_ROOT   for a cross build: the folder of the target's own packages
#                and their dpkg database (cmake/arm64-root.sh)
# Writes OUTPUT_DIR/diamondfade_VERSION_ARCH.deb. The same build packed
# twice gives the same bytes (SOURCE_DATE_EPOCH from the last commit).
set -eu

[ $# -ge 5 ] || { echo "usage: pack-deb.sh BUILD ARCH VERSION SOURCE OUTPUT_DIR [ARM64_ROOT]" >&2; exit 2; }
build=$(cd "$1" && pwd) arch=$2 version=$3 source=$(cd "$4" && pwd) output=$5 root=${6-}
package=diamondfade
# Whoever publishes the packages sets their own address.
maintainer_address=${DIAMOND_DEB_MAINTAINER_ADDRESS:-diamondfade@example.org}
for tool in dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || { echo "pack-deb.sh: needs $tool (Debian's dpkg-dev)" >&2; exit 2; }
done

case $arch in
  amd64) strip=strip multiarch=x86_64-linux-gnu ;;
  arm64) strip=aarch64-linux-gnu-strip multiarch=aarch64-linux-gnu ;;
  *) echo "pack-deb.sh: no packaging for architecture '$arch'" >&2; exit 2 ;;
esac

# Dates in the package: the last commit's, as the archives have them.
if [ -z "${SOURCE_DATE_EPOCH-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$source" log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH

work=$build/deb-stage
rm -rf "$work"
mkdir -p "$work"
stage=$work/debian/$package
# The bundle goes to /usr/OFX/Plugins whatever the caller's OFX_DIR.
env -u OFX_DIR DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$work/install.log"

doc=$stage/usr/share/doc/$package
mkdir -p "$doc"
# The copyright file, machine-readable (DEP-5), with the licence in full.
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: Diamond Fade"
  echo
  echo "Files: *"
  sed -n 's/^Copyright (c) /Copyright: /p' "$source/LICENSE"
  echo "License: Expat"
  sed '1,/^Copyright/d' "$source/LICENSE" | sed '1{/^$/d}' | sed 's/^$/./; s/^/ /'
} >"$doc/copyright"
# A native package's changelog, in Debian's format, for this version.
date=$(date -u -R -d "@$SOURCE_DATE_EPOCH")
{
  echo "$package ($version) stable; urgency=medium"
  echo
  echo "  * Diamond Fade $version: see /usr/share/doc/$package/README.md and the"
  echo "    project's own change log."
  echo
  echo " -- Diamond Fade developers <$maintainer_address>  $date"
} | gzip -9n >"$doc/changelog.gz"
cp "$source/README.md" "$doc/"
mkdir -p "$doc/docs"
cp "$source"/docs/*.md "$doc/docs/"
# As dh_compress: documentation over 4 KiB compressed.
find "$doc" -type f -name '*.md' -size +4k -exec gzip -9n {} +

# Stripped as dh_strip strips shared objects and programs.
find "$stage" -type f | while IFS= read -r file; do
  if head -c 4 "$file" | grep -q 'ELF'; then
    "$strip" --remove-section=.comment --remove-section=.note --strip-unneeded "$file"
    chmod 0644 "$file"
  fi
done
chmod 0755 "$stage/usr/bin/diamondfade-luma"
find "$stage" -type d -exec chmod 0755 {} +
find "$stage" -type f -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +

# Depends: every library the binaries link, with the least version their
# symbols need. dpkg-shlibdeps reads the package's control file from
# debian/control in the folder it runs in, and knows the package's own files
# by the DEBIAN folder above them.
mkdir -p "$work/debian" "$stage/DEBIAN"
printf 'Source: %s\n\nPackage: %s\nArchitecture: any\n' "$package" "$package" >"$work/debian/control"
binaries=$(cd "$work" && find "debian/$package" -type f \( -name '*.so' -o -name '*.ofx' -o -path '*/bin/*' \) | sort)
set --
if [ -n "$root" ]; then
  set -- "--admindir=$root/var/lib/dpkg" "-l$root/lib/$multiarch" "-l$root/usr/lib/$multiarch"
fi
# shellcheck disable=SC2086  # one word per binary (no spaces in the stage)
depends=$(cd "$work" && DEB_HOST_ARCH=$arch DEB_HOST_MULTIARCH=$multiarch \
  dpkg-shlibdeps -O "$@" -e $binaries | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "pack-deb.sh: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

installed=$(du -k -s --exclude=DEBIAN "$stage" | cut -f1)
cat >"$stage/DEBIAN/control" <<EOF
Package: $package
Version: $version
Architecture: $arch
Maintainer: Diamond Fade developers <$maintainer_address>
Installed-Size: $installed
Depends: $depends
Enhances: frei0r-plugins, kdenlive, obs-studio, shotcut
Section: video
Priority: optional
Description: diamond-shaped video transition for frei0r, OpenFX and OBS
 At the transition's start the picture is the first clip; then the second
 fades in through concentric diamonds until it fills the frame.
 .
 This package holds the transition as a frei0r plug-in (MLT: Kdenlive,
 Shotcut, melt; GStreamer) with its Kdenlive description and presets, as
 an OpenFX plug-in in /usr/OFX/Plugins, and as an OBS Studio module, with
 the transition's luma maps and diamondfade-luma, which draws them at any
 size.
EOF
(cd "$stage" && find usr -type f ! -path 'DEBIAN/*' -print0 | sort -z | xargs -0 md5sum) >"$stage/DEBIAN/md5sums"
chmod 0644 "$stage/DEBIAN/control" "$stage/DEBIAN/md5sums"

mkdir -p "$output"
deb=$output/${package}_${version}_${arch}.deb
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" >/dev/null
echo "$deb"
