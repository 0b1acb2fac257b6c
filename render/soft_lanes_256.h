// SPDX-License-Identifier: MIT
#pragma once

// The AVX2 weighted lanes: eight 4-byte pixels a block, each by its own
// weight. The soft kernel builds on them, and so does the benchmarks' soft
// floor, which must blend with exactly the kernel's arithmetic. Include only
// in files built with AVX2 code generation; the anonymous namespace keeps
// each copy in its own file.

#include <immintrin.h>

#include <cstdint>

#include "lanes_256.h"

namespace diamond {

namespace {

// Eight 4-byte pixels: unpacking works within each 128-bit half, so the
// first unpack holds pixels 0, 1 | 4, 5 and the second 2, 3 | 6, 7, and the
// weights are spread to match by one shuffle each. The sum fits an unsigned
// 16-bit lane exactly, as in the 16-byte kernels.
struct WeightedLanes256 : Avx2Lanes {
  static __m256i BlendHalf(__m256i a16, __m256i b16, __m256i w) {
    const __m256i sum = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(b16, w),
                         _mm256_mullo_epi16(a16, _mm256_sub_epi16(_mm256_set1_epi16(256), w))),
        _mm256_set1_epi16(128));
    return _mm256_srli_epi16(sum, 8);
  }
  static Vec BlendPixels(Vec a, Vec b, const uint16_t* weights) {
    const __m256i eight =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights)));
    const __m256i first = _mm256_shuffle_epi8(
        eight, _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3, 8, 9, 8, 9, 8, 9, 8,
                                9, 10, 11, 10, 11, 10, 11, 10, 11));
    const __m256i second = _mm256_shuffle_epi8(
        eight, _mm256_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7, 12, 13, 12, 13, 12,
                                13, 12, 13, 14, 15, 14, 15, 14, 15, 14, 15));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low =
        BlendHalf(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), first);
    const __m256i high =
        BlendHalf(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), second);
    return _mm256_packus_epi16(low, high);
  }
};

}  // namespace

}  // namespace diamond
