// SPDX-License-Identifier: MIT
// The AVX2 soft kernels: the ramp's weights eight at a time, and eight
// 4-byte pixels a block blended in 16-bit lanes. Built with AVX2 code
// generation for this file alone; it runs only where the CPU and the OS
// support AVX2 (see the kernel table).
#include <immintrin.h>

#include "soft_kernels_body.h"
#include "soft_lanes_256.h"
#include "soft_row.h"

namespace diamond {

namespace {

struct RampLanes256 {
  using VecI = __m256i;
  using VecF = __m256;
  static constexpr int32_t kLanes = 8;
  static VecI SetI(int32_t v) { return _mm256_set1_epi32(v); }
  static VecF SetF(float v) { return _mm256_set1_ps(v); }
  static VecI LoadI(const int32_t* p) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
  }
  static VecF AsF(VecI v) { return _mm256_castsi256_ps(v); }
  static VecI AddI(VecI x, VecI y) { return _mm256_add_epi32(x, y); }
  static VecI SubI(VecI x, VecI y) { return _mm256_sub_epi32(x, y); }
  static VecI XorI(VecI x, VecI y) { return _mm256_xor_si256(x, y); }
  static VecI AndI(VecI x, VecI y) { return _mm256_and_si256(x, y); }
  static VecI LessThanZeroI(VecI x) { return _mm256_cmpgt_epi32(_mm256_setzero_si256(), x); }
  static VecF ToFloat(VecI x) { return _mm256_cvtepi32_ps(x); }
  static VecI TruncateToInt(VecF x) { return _mm256_cvttps_epi32(x); }
  static VecF AndF(VecF x, VecF y) { return _mm256_and_ps(x, y); }
  static VecF OrF(VecF x, VecF y) { return _mm256_or_ps(x, y); }
  static VecF XorF(VecF x, VecF y) { return _mm256_xor_ps(x, y); }
  static VecF AndNotF(VecF mask, VecF x) { return _mm256_andnot_ps(mask, x); }
  static VecF MinF(VecF x, VecF y) { return _mm256_min_ps(x, y); }
  static VecF MaxF(VecF x, VecF y) { return _mm256_max_ps(x, y); }
  static VecF AddF(VecF x, VecF y) { return _mm256_add_ps(x, y); }
  static VecF SubF(VecF x, VecF y) { return _mm256_sub_ps(x, y); }
  static VecF MulF(VecF x, VecF y) { return _mm256_mul_ps(x, y); }
  static VecF DivF(VecF x, VecF y) { return _mm256_div_ps(x, y); }
  static VecF LessF(VecF x, VecF y) { return _mm256_cmp_ps(x, y, _CMP_LT_OQ); }
  // Eight weights (0 to 256) as eight 16-bit values.
  static void StoreWeights(uint16_t* p, VecI w) {
    const __m128i packed =
        _mm_packs_epi32(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), packed);
  }
};

}  // namespace

// The upper vector state is cleared once a call, before the caller's code,
// which may use legacy SSE.
void RampWeights_AVX2(const RampFrame& frame, const RampRun& run, int32_t from, int32_t count,
                      uint16_t* weights) {
  RampWeightsBody<RampLanes256>(frame, run, from, count, weights);
  _mm256_zeroupper();
}

void WeightedRow_AVX2(const WeightedRow& row) {
  WeightedRowBody<WeightedLanes256>(row);
  _mm256_zeroupper();
}

}  // namespace diamond
