// SPDX-License-Identifier: MIT
#include "dib_frame.h"

#include <cstring>

#include "frame_layouts.h"
#include "host_records.h"

using diamond::BottomUpRow;

namespace fxhost {

namespace {

// Copies with memcpy because the byte buffer promises no alignment for a 32-bit store. The bytes
// land in the machine's own order, little-endian on Windows as a DIB header needs. Nothing checks
// the range: offset + 4 must not exceed the vector's size.
void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
  std::memcpy(bytes.data() + offset, &value, 4);
}

void PutHalf(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
  std::memcpy(bytes.data() + offset, &value, 2);
}

}  // namespace

int DibStride(int width) {
  return static_cast<int>(DibRowBytes(width));
}

DibFrame DibFromPicture(const RgbPicture& picture) {
  DibFrame frame;
  frame.width = picture.width;
  frame.height = picture.height;
  frame.stride = DibStride(picture.width);
  // The zero fill settles the padding bytes, which the loop below never writes, so equal pictures
  // give equal buffers. A 5 x 2 picture has 15 colour bytes in a 16-byte row, 32 bytes in all.
  frame.bits.assign(static_cast<size_t>(frame.stride) * frame.height, 0);
  for (int line = 0; line < picture.height; ++line) {
    const uint8_t* source = &picture.pixels[static_cast<size_t>(line) * picture.width * 3];
    uint8_t* row =
        &frame.bits[static_cast<size_t>(BottomUpRow(picture.height, line)) * frame.stride];
    for (int x = 0; x < picture.width; ++x) {
      // Swaps red and blue: RGB in the picture, BGR in the DIB.
      row[3 * x + 0] = source[3 * x + 2];
      row[3 * x + 1] = source[3 * x + 1];
      row[3 * x + 2] = source[3 * x + 0];
    }
  }
  return frame;
}

// Undoes DibFromPicture: it steps through memory by frame.stride but packs the target at width *
// 3, which drops the padding.
RgbPicture PictureFromDib(const DibFrame& frame) {
  RgbPicture picture;
  picture.width = frame.width;
  picture.height = frame.height;
  picture.pixels.resize(static_cast<size_t>(frame.width) * frame.height * 3);
  for (int line = 0; line < frame.height; ++line) {
    const uint8_t* row =
        &frame.bits[static_cast<size_t>(BottomUpRow(frame.height, line)) * frame.stride];
    uint8_t* target = &picture.pixels[static_cast<size_t>(line) * frame.width * 3];
    for (int x = 0; x < frame.width; ++x) {
      target[3 * x + 0] = row[3 * x + 2];
      target[3 * x + 1] = row[3 * x + 1];
      target[3 * x + 2] = row[3 * x + 0];
    }
  }
  return picture;
}

std::vector<uint8_t> DibHeader(const DibFrame& frame) {
  // Bytes 24 to 39 stay zero: no stated resolution and no colour table entries.
  std::vector<uint8_t> header(40, 0);
  PutWord(header, 0, 40);                                         // biSize
  PutWord(header, 4, static_cast<uint32_t>(frame.width));         // biWidth
  PutWord(header, 8, static_cast<uint32_t>(frame.height));        // biHeight: bottom-up
  PutHalf(header, 12, 1);                                         // biPlanes
  PutHalf(header, 14, 24);                                        // biBitCount
  PutWord(header, 16, 0);                                         // BI_RGB
  // Counts the row padding too, so it is stride * height.
  PutWord(header, 20, static_cast<uint32_t>(frame.bits.size()));  // biSizeImage
  return header;
}

}  // namespace fxhost
