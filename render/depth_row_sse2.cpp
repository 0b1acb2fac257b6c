// SPDX-License-Identifier: MIT
// The SSE2 kernels of the wider samples: 16 bytes a block, eight 16-bit
// samples as two multiply-adds, four floats as four double multiplies.
#include <emmintrin.h>

#include "depth_one_pass.h"
#include "depth_row.h"
#include "diamond/choices.h"
#include "lanes_128.h"

namespace diamond {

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

// A pixel's (256 - w, w) pair for the 16-bit multiply-add.
inline __m128i ShortWeightPair(int32_t weight_b) {
  return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(weight_b) << 16) |
                                             static_cast<uint32_t>(256 - weight_b)));
}

// Two 4-channel 16-bit pixels, each at its own weight. The 16-bit blend of
// weight 0 is A and of 256 is B, sample for sample, so no copy is needed.
inline __m128i BlendTwoShortPixels(__m128i a, __m128i b, int32_t w0, int32_t w1) {
  const __m128i bias = _mm_set1_epi16(-32768);
  const __m128i signed_a = _mm_xor_si128(a, bias);
  const __m128i signed_b = _mm_xor_si128(b, bias);
  const ShortSse2Lanes::Weights first{ShortWeightPair(w0)};
  const ShortSse2Lanes::Weights second{ShortWeightPair(w1)};
  const __m128i low = ShortSse2Lanes::BlendPairs(_mm_unpacklo_epi16(signed_a, signed_b), first);
  const __m128i high = ShortSse2Lanes::BlendPairs(_mm_unpackhi_epi16(signed_a, signed_b), second);
  return _mm_xor_si128(_mm_packs_epi32(low, high), bias);
}

inline __m128i LoadBlock(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void StoreBlock(uint8_t* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

}  // namespace

void ShortWeightsRow_SSE2(const WeightedRow& row) {
  if (row.pixel_bytes != 8) {
    ShortWeightsRow_C(row);
    return;
  }
  int32_t x = 0;
  for (; x + 2 <= row.pixels; x += 2) {
    const size_t at = static_cast<size_t>(x) * 8;
    StoreBlock(row.dest + at,
               BlendTwoShortPixels(LoadBlock(row.src_a + at), LoadBlock(row.src_b + at),
                                   row.weights[x], row.weights[x + 1]));
  }
  if (x < row.pixels) {
    const size_t at = static_cast<size_t>(x) * 8;
    ShortWeightsRow_C(WeightedRow{row.src_a + at, row.src_b + at, row.dest + at, row.weights + x,
                                  row.pixels - x, 8, row.stream});
  }
}

// A float pixel a vector; weights 0 and 256 copy the pixel's bytes, as a
// float blend of them would not (-0, infinities and NaNs).
void FloatWeightsRow_SSE2(const WeightedRow& row) {
  if (row.pixel_bytes != 16) {
    FloatWeightsRow_C(row);
    return;
  }
  for (int32_t x = 0; x < row.pixels; ++x) {
    const size_t at = static_cast<size_t>(x) * 16;
    const int32_t weight_b = row.weights[x];
    const __m128i a = LoadBlock(row.src_a + at);
    const __m128i b = LoadBlock(row.src_b + at);
    __m128i pixel;
    if (weight_b == 0) {
      pixel = a;
    } else if (weight_b == kFullWeight) {
      pixel = b;
    } else {
      pixel = FloatSse2Lanes::Blend(a, b, FloatSse2Lanes::MakeWeights(weight_b));
    }
    StoreBlock(row.dest + at, pixel);
  }
}

void ShortRow_SSE2(const DiamondRow& row) {
  RunDepthRow<ShortSse2Lanes, ShortRow_C>(row);
}

void FloatRow_SSE2(const DiamondRow& row) {
  RunDepthRow<FloatSse2Lanes, FloatRow_C>(row);
}

void ShortRunsRow_SSE2(const DiamondRunsRow& row) {
  RunDepthRunsRow<ShortSse2Lanes, ShortRunsRow_C, true>(row);
}

void FloatRunsRow_SSE2(const DiamondRunsRow& row) {
  RunDepthRunsRow<FloatSse2Lanes, FloatRunsRow_C, false>(row);
}

}  // namespace diamond
