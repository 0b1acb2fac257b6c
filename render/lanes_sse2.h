// SPDX-License-Identifier: MIT
#pragma once

// The SSE2 kernels' lanes: 16 bytes a block, the blend as two 16-bit
// multiplies. The plain row kernel and the runs kernel build on them; the
// anonymous namespace keeps each file's copy its own.
#include <emmintrin.h>

#include <cstdint>

#include "lanes_128.h"

namespace diamond {

namespace {

struct Sse2Lanes : Lanes128 {
  struct Weights {
    __m128i a, b;
  };
  static Weights MakeWeights(int32_t weight_b) {
    return Weights{_mm_set1_epi16(static_cast<int16_t>(256 - weight_b)),
                   _mm_set1_epi16(static_cast<int16_t>(weight_b))};
  }

  // Widened to 16-bit lanes the weighted sum is at most 256 * 255 + 128 =
  // 65408, so it fits an unsigned lane exactly.
  static __m128i BlendHalf(__m128i a16, __m128i b16, const Weights& w) {
    const __m128i sum = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(b16, w.b), _mm_mullo_epi16(a16, w.a)), _mm_set1_epi16(128));
    return _mm_srli_epi16(sum, 8);
  }
  static Vec Blend(Vec a, Vec b, const Weights& w) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = BlendHalf(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), w);
    const __m128i high = BlendHalf(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), w);
    return _mm_packus_epi16(low, high);
  }
};

}  // namespace

}  // namespace diamond
