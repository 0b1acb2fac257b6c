// SPDX-License-Identifier: MIT
#pragma once

// What stb_image does not check: whether a picture's data is all there. Its
// decoders fill in rows missing from a truncated BMP or JPEG without a word,
// so fxhost walks each file's structure before it decodes it.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace fxhost {

enum class PictureType { kPng, kJpeg, kBmp, kOther };

// From the first bytes of the file; leaves the file at its start.
PictureType SniffPictureType(FILE* file);

// Throws HostError naming `path` when a PNG's header claims no pixels or more
// than fxhost holds, before stb_image reads it. Leaves the file at its start.
void CheckClaimedSize(FILE* file, PictureType type, const std::string& path);

// stb_image leaves the palette entries a PNG does not define uninitialised,
// and takes them for pixels whose index lies beyond the palette. For a PNG
// of palette indices with fewer than 256 entries: the file's bytes with the
// palette filled up with black (as libpng does), else nothing. Leaves the
// file at its start.
std::vector<uint8_t> PngWithFullPalette(FILE* file);

// The same for an uncompressed BMP of 1, 4 or 8 bits a pixel whose palette
// has fewer than 2, 16 or 256 entries.
std::vector<uint8_t> BmpWithFullPalette(FILE* file);

// Throws HostError naming `path` when the file ends before the data its
// headers announce: a BMP shorter than its pixel rows need (or with no rows
// at all), a PNG that ends before its IEND chunk or has a chunk whose CRC
// does not match, a JPEG that ends before its end-of-image marker.
// Leaves the file at its start.
void CheckPictureComplete(FILE* file, PictureType type, const std::string& path);

}  // namespace fxhost
