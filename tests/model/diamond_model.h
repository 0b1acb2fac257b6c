// SPDX-License-Identifier: MIT
#pragma once

// The plain model of one frame of the transition, written straight from the
// behaviour the host relies on: one pixel at a time, double-precision maths,
// no shortcuts. Tests compare the plug-in's bytes with this, so it must stay
// simple enough to read line by line against the description.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "host_records.h"

namespace model {

constexpr int kDiamondPattern[8][8] = {
    {3, 4, 3, 4, 2, 1, 2, 1}, {4, 3, 4, 3, 1, 2, 1, 2}, {3, 4, 3, 4, 2, 1, 2, 1},
    {4, 3, 4, 3, 1, 2, 1, 2}, {1, 2, 1, 2, 4, 3, 4, 3}, {2, 1, 2, 1, 3, 4, 3, 4},
    {1, 2, 1, 2, 4, 3, 4, 3}, {2, 1, 2, 1, 3, 4, 3, 4},
};

inline uint32_t FloatBits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

inline int Stride(int frame_width) {
  return static_cast<int>(DibRowBytes(frame_width));
}

inline int Percent(float progress) {
  return static_cast<int>(static_cast<double>(progress) * 100.0);
}

inline int WeightB(int percent) {
  const int half_percent = percent < 50 ? percent : percent - 50;
  return static_cast<int>(half_percent * 5.12);
}

inline int BandStart(int extent, int band) {
  return static_cast<int>((band * extent) * 0.125);
}

// True when pixel (x, y) of the region is on the first-half side of the
// cell of this kind whose first column and row are x0, y0 and whose size is
// w x h.
inline bool OnCellFirstHalfSide(int kind, int x0, int y0, int w, int h, int x, int y) {
  // One rounding to single precision: the double quotient is within 2^-53 of
  // h / w, far closer than any single-precision tie for bands this size.
  float slope;
  int reference_row;
  if (kind == 1 || kind == 2) {
    slope = static_cast<float>(static_cast<double>(h) / static_cast<double>(w));
    reference_row = y0;
  } else {
    slope = static_cast<float>(static_cast<double>(h) / static_cast<double>(-w));
    reference_row = y0 + h;
  }
  const int line_row = static_cast<int>(static_cast<double>(x - x0) * static_cast<double>(slope) +
                                        static_cast<double>(reference_row));
  if (kind == 1 || kind == 3) return y > line_row;
  return y < line_row;
}

// True when pixel (x, y) of the region is on its cell's first-half side.
inline bool OnFirstHalfSide(int width, int height, int x, int y) {
  int row_band = 0, column_band = 0;
  for (int band = 0; band < 8; ++band) {
    if (y >= BandStart(height, band) && y < BandStart(height, band + 1)) row_band = band;
    if (x >= BandStart(width, band) && x < BandStart(width, band + 1)) column_band = band;
  }
  const int y0 = BandStart(height, row_band);
  const int y1 = BandStart(height, row_band + 1);
  const int x0 = BandStart(width, column_band);
  const int x1 = BandStart(width, column_band + 1);
  return OnCellFirstHalfSide(kDiamondPattern[row_band][column_band], x0, y0, x1 - x0, y1 - y0, x,
                             y);
}

inline uint8_t Blend(uint8_t a, uint8_t b, int weight_a, int weight_b) {
  return static_cast<uint8_t>(((weight_b * b + weight_a * a + 128) >> 8) & 0xFF);
}

// The region at a progress strictly between 0 and 1, or at an end point:
// pixel (x, y) of the region lies y * stride + pixel_bytes * x bytes after
// each pointer, and every byte of a pixel is treated alike.
inline void DrawRegion(uint8_t* d, const uint8_t* a, const uint8_t* b, int width, int height,
                       ptrdiff_t stride, int pixel_bytes, float progress) {
  // Out-of-range progress shows the nearer end point; NaN shows A.
  const uint32_t bits = FloatBits(progress);
  const bool show_a = (bits & 0x7FFFFFFF) == 0 || progress != progress || progress < 0.0f;
  const bool show_b = !show_a && progress >= 1.0f;
  const int percent = show_a || show_b ? 0 : Percent(progress);
  const int weight_b = WeightB(percent);
  const int weight_a = 256 - weight_b;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const bool first_side = OnFirstHalfSide(width, height, col, row);
      for (int channel = 0; channel < pixel_bytes; ++channel) {
        const ptrdiff_t at = row * stride + col * pixel_bytes + channel;
        if (show_a) {
          d[at] = a[at];
        } else if (show_b) {
          d[at] = b[at];
        } else if (percent < 50) {
          d[at] = first_side ? Blend(a[at], b[at], weight_a, weight_b) : a[at];
        } else {
          d[at] = first_side ? b[at] : Blend(a[at], b[at], weight_a, weight_b);
        }
      }
    }
  }
}

// Whether `bytes` more bytes after `base` would run past the end of the
// address space.
inline bool PastAddressSpace(const void* base, int64_t bytes) {
  const uint64_t room = std::numeric_limits<uintptr_t>::max() - reinterpret_cast<uintptr_t>(base);
  return static_cast<uint64_t>(bytes) > room;
}

// The jobs the plug-in refuses with -100 and nothing written: a region
// smaller than 8 x 8; a null frame; a frame width of 0 or less; a region
// that starts left of or below the frame, reaches past its width, or whose
// last byte would lie beyond the address space. All in 64-bit arithmetic.
inline bool Refuses(const uint8_t* dest, const uint8_t* src_a, const uint8_t* src_b,
                    int frame_width, int x, int y, int width, int height) {
  if (width < 8 || height < 8) return true;
  if (dest == nullptr || src_a == nullptr || src_b == nullptr) return true;
  if (frame_width <= 0 || x < 0 || y < 0) return true;
  if (int64_t{x} + width > frame_width) return true;
  const int64_t stride = DibRowBytes(frame_width);
  if (stride > std::numeric_limits<int32_t>::max()) return true;
  const int64_t end =
      int64_t{x} * 3 + int64_t{y} * stride + int64_t{height - 1} * stride + int64_t{width} * 3;
  return PastAddressSpace(dest, end) || PastAddressSpace(src_a, end) ||
         PastAddressSpace(src_b, end);
}

// One frame as the host asks for it. Returns 1 or -100, like the export.
inline int ApplyEffect(uint8_t* dest, const uint8_t* src_a, const uint8_t* src_b, int frame_width,
                       float progress, int x, int y, int width, int height) {
  if (Refuses(dest, src_a, src_b, frame_width, x, y, width, height)) return -100;
  const int stride = Stride(frame_width);
  const ptrdiff_t offset = x * 3 + ptrdiff_t{y} * stride;
  DrawRegion(dest + offset, src_a + offset, src_b + offset, width, height, stride, 3, progress);
  return 1;
}

}  // namespace model
