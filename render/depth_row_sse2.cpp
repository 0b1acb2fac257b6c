// SPDX-License-Identifier: MIT
// The SSE2 kernels of the wider samples: 16 bytes a block, eight 16-bit
// samples as two multiply-adds, four floats as four double multiplies.
#include <emmintrin.h>

#include "depth_one_pass.h"
#include "depth_row.h"
#include "lanes_128.h"

namespace {

struct ShortSse2Lanes : Lanes128 {
  static constexpr size_t kSampleBytes = 2;
  // (256 - w, w) in each pair of 16-bit lanes, for a multiply-add with
  // (a, b) pairs.
  struct Weights {
    __m128i pair;
  };
  static Weights MakeWeights(int32_t weight_b) {
    return Weights{_mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(weight_b) << 16) |
                                                       static_cast<uint32_t>(256 - weight_b)))};
  }
  // The samples shifted to signed (x - 32768) make the multiply-add's sum
  // (256 - w) * a + w * b - 2^23, which always fits a signed 32-bit lane;
  // (sum + 128) >> 8 is then the rule's result less 32768, in -32768..32767,
  // so the signed pack is exact and the shift back to unsigned gives the
  // sample.
  static __m128i BlendPairs(__m128i pairs, const Weights& w) {
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(pairs, w.pair), _mm_set1_epi32(128));
    return _mm_srai_epi32(sum, 8);
  }
  static Vec Blend(Vec a, Vec b, const Weights& w) {
    const __m128i bias = _mm_set1_epi16(-32768);
    const __m128i signed_a = _mm_xor_si128(a, bias);
    const __m128i signed_b = _mm_xor_si128(b, bias);
    const __m128i low = BlendPairs(_mm_unpacklo_epi16(signed_a, signed_b), w);
    const __m128i high = BlendPairs(_mm_unpackhi_epi16(signed_a, signed_b), w);
    return _mm_xor_si128(_mm_packs_epi32(low, high), bias);
  }
};

struct FloatSse2Lanes : Lanes128 {
  static constexpr size_t kSampleBytes = 4;
  struct Weights {
    __m128d a, b;
  };
  static Weights MakeWeights(int32_t weight_b) {
    return Weights{_mm_set1_pd(256.0 - weight_b), _mm_set1_pd(static_cast<double>(weight_b))};
  }
  // The reference's arithmetic two floats at a time: widened exactly, both
  // products exact, the sum rounded once (A's product where it is a NaN),
  // the exact scaling by 1/256, one rounding to float.
  static __m128 BlendTwo(__m128 a, __m128 b, const Weights& w) {
    const __m128d from_a = _mm_mul_pd(w.a, _mm_cvtps_pd(a));
    const __m128d from_b = _mm_mul_pd(w.b, _mm_cvtps_pd(b));
    const __m128d nan_a = _mm_cmpunord_pd(from_a, from_a);
    const __m128d sum =
        _mm_or_pd(_mm_and_pd(nan_a, from_a), _mm_andnot_pd(nan_a, _mm_add_pd(from_a, from_b)));
    return _mm_cvtpd_ps(_mm_mul_pd(sum, _mm_set1_pd(1.0 / 256.0)));
  }
  static Vec Blend(Vec a, Vec b, const Weights& w) {
    const __m128 fa = _mm_castsi128_ps(a);
    const __m128 fb = _mm_castsi128_ps(b);
    const __m128 low = BlendTwo(fa, fb, w);
    const __m128 high = BlendTwo(_mm_movehl_ps(fa, fa), _mm_movehl_ps(fb, fb), w);
    return _mm_castps_si128(_mm_movelh_ps(low, high));
  }
};

}  // namespace

void ShortRow_SSE2(const DiamondRow& row) {
  RunDepthRow<ShortSse2Lanes, ShortRow_C>(row);
}

void FloatRow_SSE2(const DiamondRow& row) {
  RunDepthRow<FloatSse2Lanes, FloatRow_C>(row);
}
