// SPDX-License-Identifier: MIT
#pragma once

// The AVX2 lanes of the wider samples: 32 bytes a block, sixteen 16-bit
// samples as four multiply-adds, eight floats as double multiplies, with the
// references' arithmetic (see depth_row_sse2.cpp). The row kernels build on
// them, and so do the benchmarks' 16-bit and float floors. Include only in
// files built with AVX2 code generation; the anonymous namespace keeps each
// copy in its own file.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "lanes_256.h"

namespace diamond {

namespace {

struct ShortAvx2Lanes : Avx2Lanes {
  static constexpr size_t kSampleBytes = 2;
  struct Weights {
    __m256i pair;
  };
  static Weights MakeWeights(int32_t weight_b) {
    return Weights{_mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(weight_b) << 16) |
                                                          static_cast<uint32_t>(256 - weight_b)))};
  }
  static __m256i BlendPairs(__m256i pairs, const Weights& w) {
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(pairs, w.pair), _mm256_set1_epi32(128));
    return _mm256_srai_epi32(sum, 8);
  }
  // Unpack and pack both work within 128-bit lanes, so the samples come
  // back in their own order.
  static Vec Blend(Vec a, Vec b, const Weights& w) {
    const __m256i bias = _mm256_set1_epi16(-32768);
    const __m256i signed_a = _mm256_xor_si256(a, bias);
    const __m256i signed_b = _mm256_xor_si256(b, bias);
    const __m256i low = BlendPairs(_mm256_unpacklo_epi16(signed_a, signed_b), w);
    const __m256i high = BlendPairs(_mm256_unpackhi_epi16(signed_a, signed_b), w);
    return _mm256_xor_si256(_mm256_packs_epi32(low, high), bias);
  }
};

struct FloatAvx2Lanes : Avx2Lanes {
  static constexpr size_t kSampleBytes = 4;
  struct Weights {
    __m256d a, b;
  };
  static Weights MakeWeights(int32_t weight_b) {
    return Weights{_mm256_set1_pd(256.0 - weight_b), _mm256_set1_pd(static_cast<double>(weight_b))};
  }
  static __m128 BlendFour(__m128 a, __m128 b, const Weights& w) {
    const __m256d from_a = _mm256_mul_pd(w.a, _mm256_cvtps_pd(a));
    const __m256d from_b = _mm256_mul_pd(w.b, _mm256_cvtps_pd(b));
    const __m256d nan_a = _mm256_cmp_pd(from_a, from_a, _CMP_UNORD_Q);
    const __m256d sum = _mm256_blendv_pd(_mm256_add_pd(from_a, from_b), from_a, nan_a);
    return _mm256_cvtpd_ps(_mm256_mul_pd(sum, _mm256_set1_pd(1.0 / 256.0)));
  }
  static Vec Blend(Vec a, Vec b, const Weights& w) {
    const __m256 fa = _mm256_castsi256_ps(a);
    const __m256 fb = _mm256_castsi256_ps(b);
    const __m128 low = BlendFour(_mm256_castps256_ps128(fa), _mm256_castps256_ps128(fb), w);
    const __m128 high = BlendFour(_mm256_extractf128_ps(fa, 1), _mm256_extractf128_ps(fb, 1), w);
    return _mm256_castps_si256(_mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1));
  }
};

}  // namespace

}  // namespace diamond
