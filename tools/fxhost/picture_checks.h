// SPDX-License-Identifier: MIT
#pragma once

// What stb_image does not check: whether a picture's data is all there. Its
// decoders fill in rows missing from a truncated BMP or JPEG without a word,
// so fxhost walks each file's structure before it decodes it.

#include <cstdint>
#include <cstdio>
#include <string>

namespace fxhost {

enum class PictureType { kPng, kJpeg, kBmp, kOther };

// From the first bytes of the file; leaves the file at its start.
PictureType SniffPictureType(FILE* file);

// Throws HostError naming `path` when the file ends before the data its
// headers announce: a BMP shorter than its pixel rows need, a PNG that ends
// before its IEND chunk, a JPEG that ends before its end-of-image marker.
// Leaves the file at its start.
void CheckPictureComplete(FILE* file, PictureType type, const std::string& path);

}  // namespace fxhost
