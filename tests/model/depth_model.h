// SPDX-License-Identifier: MIT
#pragma once

// The plain model extended to 16-bit and float samples: the same cells,
// halves and weights as the 8-bit picture (diamond_model.h), one sample at a
// time, with each depth's own blend:
//   16-bit: (w * b + (256 - w) * a + 128) >> 8
//   float:  ((256 - w) * a + w * b) / 256 in double, rounded once to float
//           (A's NaN where A's product is one)
// where w is the weight of B in 256ths. Sides that do not blend, and the
// end points, are the source's sample unchanged.
//
// With choices (choices_model.h), each pixel's weight is the choices
// model's, and a weight of 0 or 256 is A's or B's sample unchanged.

#include <cstdint>
#include <cstring>

#include "choices_model.h"
#include "diamond_model.h"

namespace model {

inline uint16_t BlendShort(uint16_t a, uint16_t b, int weight_b) {
  return static_cast<uint16_t>((weight_b * b + (256 - weight_b) * a + 128) >> 8);
}

// Where A's product is a NaN it is the sum, whichever order a compiler adds
// in.
inline float BlendFloat(float a, float b, int weight_b) {
  const double from_a = (256.0 - weight_b) * static_cast<double>(a);
  const double from_b = static_cast<double>(weight_b) * static_cast<double>(b);
  const double sum = from_a != from_a ? from_a : from_a + from_b;
  return static_cast<float>(sum / 256.0);
}

// Samples of a region of `width` x `height` pixels, `channels` a pixel, rows
// one after another with no gap.
template <typename Sample, typename BlendFunction>
void DrawSamples(Sample* d, const Sample* a, const Sample* b, int width, int height, int channels,
                 float progress, BlendFunction blend) {
  const uint32_t bits = FloatBits(progress);
  const bool show_a = (bits & 0x7FFFFFFF) == 0 || progress != progress || progress < 0.0f;
  const bool show_b = !show_a && progress >= 1.0f;
  const int percent = show_a || show_b ? 0 : Percent(progress);
  const int weight_b = WeightB(percent);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const bool first_side = OnFirstHalfSide(width, height, col, row);
      for (int channel = 0; channel < channels; ++channel) {
        const size_t at =
            (size_t(row) * size_t(width) + size_t(col)) * size_t(channels) + size_t(channel);
        if (show_a) {
          d[at] = a[at];
        } else if (show_b) {
          d[at] = b[at];
        } else if (percent < 50) {
          d[at] = first_side ? blend(a[at], b[at], weight_b) : a[at];
        } else {
          d[at] = first_side ? b[at] : blend(a[at], b[at], weight_b);
        }
      }
    }
  }
}

template <typename Sample, typename BlendFunction>
void DrawChosenSamples(Sample* d, const Sample* a, const Sample* b, int width, int height,
                       int channels, float progress, const Choices& choices, BlendFunction blend) {
  const uint32_t bits = FloatBits(progress);
  const bool show_a = (bits & 0x7FFFFFFF) == 0 || progress != progress || progress < 0.0f;
  const bool show_b = !show_a && progress >= 1.0f;
  const int eased = show_a || show_b ? 0 : EasedPercent(Percent(progress), choices.easing);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const int weight_b = show_a   ? 0
                           : show_b ? 256
                                    : ChosenPixelWeight(choices, width, height, col, row,
                                                        eased < 50, WeightB(eased));
      for (int channel = 0; channel < channels; ++channel) {
        const size_t at =
            (size_t(row) * size_t(width) + size_t(col)) * size_t(channels) + size_t(channel);
        d[at] = weight_b == 0 ? a[at] : weight_b == 256 ? b[at] : blend(a[at], b[at], weight_b);
      }
    }
  }
}

}  // namespace model
