// SPDX-License-Identifier: MIT
#pragma once

// The SSSE3 kernels' lanes: 16 bytes a block, the blend as one multiply-add.
// Include only in files built with SSSE3 code generation; the anonymous
// namespace keeps each file's copy its own.
#include <tmmintrin.h>

#include <cstdint>

#include "lanes_128.h"

namespace diamond {

namespace {

struct Ssse3Lanes : Lanes128 {
  // (f * b + (256 - f) * a + 128) >> 8 with both products from one
  // multiply-add: the bytes shifted to signed (x - 128) pair up with the
  // unsigned byte weights (256 - f, f), and the sum,
  // (256 - f) * a + f * b - 32768, always fits a signed lane. A rounding
  // multiply by 128 is exactly (sum + 128) >> 8 (rounded down), and the pack
  // and the shift back to unsigned give the byte. 256 - f must fit a byte:
  // weight 0, which is A, takes WeightZeroLanes instead. This is faster than
  // unpacking to 16-bit lanes: three shuffles a block rather than five.
  struct Weights {
    __m128i pair;
  };
  static Weights MakeWeights(int32_t weight_b) {
    return Weights{_mm_set1_epi16(static_cast<int16_t>((weight_b << 8) | (256 - weight_b)))};
  }
  static Vec Blend(Vec a, Vec b, const Weights& w) {
    const __m128i bias = _mm_set1_epi8(-128);
    const __m128i round = _mm_set1_epi16(128);
    const __m128i signed_a = _mm_xor_si128(a, bias);
    const __m128i signed_b = _mm_xor_si128(b, bias);
    const __m128i low =
        _mm_mulhrs_epi16(_mm_maddubs_epi16(w.pair, _mm_unpacklo_epi8(signed_a, signed_b)), round);
    const __m128i high =
        _mm_mulhrs_epi16(_mm_maddubs_epi16(w.pair, _mm_unpackhi_epi8(signed_a, signed_b)), round);
    return _mm_xor_si128(_mm_packs_epi16(low, high), bias);
  }
};

}  // namespace

}  // namespace diamond
