// SPDX-License-Identifier: MIT
// The cells' splits eight lanes a vector. Built with AVX2 code generation
// for this file alone; chosen only with the AVX2 kernel tier.
#include <immintrin.h>

#include "cell_split_lanes.h"

namespace diamond {

namespace {

__m256i LoadLanes(const void* p) {
  return _mm256_load_si256(static_cast<const __m256i*>(p));
}

}  // namespace

// The SSE2 row's steps with AVX2's 32-bit min and unsigned max, eight
// cells at a time; the lanes' arrays hold every lane up to kMaxCells, a
// multiple of eight.
void TakeSplitRow_AVX2(SplitLaneArrays& lanes, int32_t count, uint32_t* changes) {
  static_assert(SplitLaneArrays::kLanes % 8 == 0, "whole vectors of lanes");
  for (int32_t lane = 0; lane < count; lane += 8) {
    const __m256i offset = LoadLanes(lanes.offset + lane);
    const __m256i remainder = LoadLanes(lanes.remainder + lane);
    const __m256i pixel = LoadLanes(lanes.pixel + lane);
    const __m256i exact = _mm256_andnot_si256(
        LoadLanes(lanes.one_more + lane), _mm256_cmpeq_epi32(remainder, _mm256_setzero_si256()));
    const __m256i split = _mm256_add_epi32(offset, _mm256_andnot_si256(exact, pixel));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(changes + lane),
                        _mm256_min_epi32(split, LoadLanes(lanes.high + lane)));

    const __m256i divisor = LoadLanes(lanes.divisor + lane);
    const __m256i sum = _mm256_add_epi32(remainder, LoadLanes(lanes.step_remainder + lane));
    // sum >= divisor, unsigned: the larger of the two is the sum.
    const __m256i carry = _mm256_cmpeq_epi32(_mm256_max_epu32(sum, divisor), sum);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.remainder + lane),
                       _mm256_sub_epi32(sum, _mm256_and_si256(carry, divisor)));
    _mm256_store_si256(
        reinterpret_cast<__m256i*>(lanes.offset + lane),
        _mm256_add_epi32(_mm256_add_epi32(offset, LoadLanes(lanes.step_offset + lane)),
                         _mm256_and_si256(carry, pixel)));
  }
  // The first cell may start before the window.
  if (static_cast<int32_t>(changes[0]) < lanes.first_low) {
    changes[0] = static_cast<uint32_t>(lanes.first_low);
  }
  _mm256_zeroupper();
}

}  // namespace diamond
