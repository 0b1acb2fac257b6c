// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dib_frame.h"

namespace fxhost {

enum class OutputFormat { kPng, kJpeg, kBmp };

// The format an output file's extension names (.png, .jpg, .jpeg, .bmp, in
// any case). Throws HostError naming `option` for any other extension.
OutputFormat OutputFormatOf(const std::string& path, const std::string& option);

// Reads a PNG, JPEG or BMP as RGB. Throws HostError naming the file when it
// cannot: no such file, another format, a size over the memory limit (known
// from the header before anything is decoded), data that ends early.
RgbPicture LoadPicture(const std::string& path);

// Throws HostError naming `option` when `path` is a write-protected
// (read-only) file: fxhost replaces no such file, as the shell's > refuses
// to write one, and never leaves a writable file in its place.
void RefuseProtectedFile(const std::string& path, const std::string& option);

// What was written: the file's size and the CRC-32 of its bytes.
struct SavedFile {
  size_t size;
  uint32_t crc;
};

// Encodes the picture in memory, writes it under a temporary name and renames
// it into place, so that a failed write never leaves a half-written file
// under `path`. A write-protected `path` is refused (RefuseProtectedFile).
SavedFile SavePicture(const std::string& path, const RgbPicture& picture, OutputFormat format);

// Throws HostError (the memory limit's) when stb_image_resize runs out.
RgbPicture ResizePicture(const RgbPicture& picture, int width, int height);

// Two generated pictures, distinct in colour and texture, for runs without
// pictures of the user's own: A warm with rings, B cool with stripes.
RgbPicture BuiltinPictureA(int width, int height);
RgbPicture BuiltinPictureB(int width, int height);

}  // namespace fxhost
