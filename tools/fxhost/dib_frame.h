// SPDX-License-Identifier: MIT
#pragma once

// Frames as a Windows host lays them out for the plug-in: bottom-up 24-bit
// DIBs in BGR order, rows padded to a multiple of 4 bytes.

#include <cstdint>
#include <vector>

namespace fxhost {

// A top-down RGB picture, as image files hold it.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width * height * 3, row 0 at the top
};

struct DibFrame {
  int width = 0;
  int height = 0;
  int stride = 0;
  std::vector<uint8_t> bits;  // memory row 0 is the picture's bottom line
};

// The host's row size (DibRowBytes) as fxhost's frames hold it.
int DibStride(int width);
DibFrame DibFromPicture(const RgbPicture& picture);
RgbPicture PictureFromDib(const DibFrame& frame);

// The 40-byte BITMAPINFOHEADER of a frame: biSize 40, positive biHeight,
// 1 plane, 24 bits, BI_RGB, biSizeImage filled in.
std::vector<uint8_t> DibHeader(const DibFrame& frame);

}  // namespace fxhost
