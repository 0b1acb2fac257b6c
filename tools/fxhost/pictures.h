#pragma once

#include <string>

#include "dib_frame.h"

namespace fxhost {

// Reads a PNG, JPEG or BMP (anything stb_image reads) as RGB. Throws
// HostError naming the file when it cannot.
RgbPicture LoadPicture(const std::string& path);

// Writes a PNG under a temporary name and renames it into place, so that a
// failed write never leaves a half-written file under `path`.
void SavePng(const std::string& path, const RgbPicture& picture);

RgbPicture ResizePicture(const RgbPicture& picture, int width, int height);

// Two generated pictures, distinct in colour and texture, for runs without
// pictures of the user's own: A warm with rings, B cool with stripes.
RgbPicture BuiltinPictureA(int width, int height);
RgbPicture BuiltinPictureB(int width, int height);

}  // namespace fxhost
