// SPDX-License-Identifier: MIT
// The SSE2 soft kernels: the ramp's weights four at a time, and the
// weighted blend with each weight spread by unpacking.
#include <emmintrin.h>

#include "soft_kernels_body.h"
#include "soft_lanes_128.h"
#include "soft_row.h"

namespace diamond {

namespace {

// w0 w1 w2 w3 -> w0 x4 w1 x4 and w2 x4 w3 x4.
struct UnpackSpread {
  static __m128i FirstTwo(__m128i four) {
    const __m128i pairs = _mm_unpacklo_epi16(four, four);
    return _mm_unpacklo_epi32(pairs, pairs);
  }
  static __m128i LastTwo(__m128i four) {
    const __m128i pairs = _mm_unpacklo_epi16(four, four);
    return _mm_unpackhi_epi32(pairs, pairs);
  }
};

}  // namespace

void RampWeights_SSE2(const RampFrame& frame, const RampRun& run, int32_t from, int32_t count,
                      uint16_t* weights) {
  RampWeightsBody<RampLanes128>(frame, run, from, count, weights);
}

void WeightedRow_SSE2(const WeightedRow& row) {
  WeightedRowBody<WeightedLanes128<UnpackSpread>>(row);
}

}  // namespace diamond
