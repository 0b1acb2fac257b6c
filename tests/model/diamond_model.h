#pragma once

// The plain model of one frame of the transition, written straight from the
// behaviour the host relies on: one pixel at a time, double-precision maths,
// no shortcuts. Tests compare the plug-in's bytes with this, so it must stay
// simple enough to read line by line against the description.

#include <cstdint>
#include <cstring>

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
  return ((frame_width * 3 + 3) / 4) * 4;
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
  const int kind = kDiamondPattern[row_band][column_band];
  const int h = y1 - y0;
  const int w = x1 - x0;
  // One rounding to single precision: the double quotient is within 2^-53 of
  // h / w, far closer than any single-precision tie for bands this size.
  float slope;
  int reference_row;
  if (kind == 1 || kind == 2) {
    slope = static_cast<float>(static_cast<double>(h) / static_cast<double>(w));
    reference_row = y0;
  } else {
    slope = static_cast<float>(static_cast<double>(h) / static_cast<double>(-w));
    reference_row = y1;
  }
  const int line_row = static_cast<int>(static_cast<double>(x - x0) * static_cast<double>(slope) +
                                        static_cast<double>(reference_row));
  if (kind == 1 || kind == 3) return y > line_row;
  return y < line_row;
}

inline uint8_t Blend(uint8_t a, uint8_t b, int weight_a, int weight_b) {
  return static_cast<uint8_t>(((weight_b * b + weight_a * a + 128) >> 8) & 0xFF);
}

// One frame as the host asks for it. Returns 1 or -100, like the export.
// Frames may be null only where the job is refused before they are used.
inline int ApplyEffect(uint8_t* dest, const uint8_t* src_a, const uint8_t* src_b, int frame_width,
                       float progress, int x, int y, int width, int height) {
  if (width < 8 || height < 8) return -100;
  const int stride = Stride(frame_width);
  const uint8_t* a = src_a + x * 3 + y * stride;
  const uint8_t* b = src_b + x * 3 + y * stride;
  uint8_t* d = dest + x * 3 + y * stride;

  // Out-of-range progress shows the nearer end point; NaN shows A.
  const uint32_t bits = FloatBits(progress);
  const bool show_a = (bits & 0x7FFFFFFF) == 0 || progress != progress || progress < 0.0f;
  const bool show_b = !show_a && progress >= 1.0f;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width * 3; ++col) {
      const int at = row * stride + col;
      if (show_a) d[at] = a[at];
      if (show_b) d[at] = b[at];
    }
  }
  if (show_a || show_b) return 1;

  const int percent = Percent(progress);
  const int weight_b = WeightB(percent);
  const int weight_a = 256 - weight_b;
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const bool first_side = OnFirstHalfSide(width, height, col, row);
      for (int channel = 0; channel < 3; ++channel) {
        const int at = row * stride + col * 3 + channel;
        if (percent < 50) {
          d[at] = first_side ? Blend(a[at], b[at], weight_a, weight_b) : a[at];
        } else {
          d[at] = first_side ? b[at] : Blend(a[at], b[at], weight_a, weight_b);
        }
      }
    }
  }
  return 1;
}

}  // namespace model
