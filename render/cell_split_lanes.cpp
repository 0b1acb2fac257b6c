// SPDX-License-Identifier: MIT
#include "cell_split_lanes.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define DIAMOND_SPLIT_SSE2 1
#else
#define DIAMOND_SPLIT_SSE2 0
#endif

void CellSplitLanes::Set(int32_t lane, const CellRowSplitter& splitter, int32_t cell_first_column,
                         int32_t low, int32_t high, int32_t pixel_bytes) {
  const SlopeQuotientStepper& stepper = splitter.stepper_;
  // The split is floor + 1 unless exact (or always, for some kinds), at
  // most the cell's width, then inside the window: the cell's end is at or
  // beyond `high`, so the bound by `high` holds both.
  offset_[lane] = (cell_first_column + stepper.quotient_) * pixel_bytes;
  remainder_[lane] = stepper.remainder_;
  step_offset_[lane] = stepper.step_quotient_ * pixel_bytes;
  step_remainder_[lane] = stepper.step_remainder_;
  divisor_[lane] = stepper.divisor_;
  one_more_[lane] = splitter.always_one_more_ ? ~0 : 0;
  pixel_[lane] = pixel_bytes;
  high_[lane] = high * pixel_bytes;
  if (lane == 0) first_low_ = low * pixel_bytes;
}

void CellSplitLanes::SetEmpty(int32_t lane, int32_t column, int32_t pixel_bytes) {
  offset_[lane] = column * pixel_bytes;
  remainder_[lane] = 0;
  step_offset_[lane] = 0;
  step_remainder_[lane] = 0;
  divisor_[lane] = 1;
  one_more_[lane] = 0;
  pixel_[lane] = 0;
  high_[lane] = column * pixel_bytes;
  if (lane == 0) first_low_ = column * pixel_bytes;
}

#if DIAMOND_SPLIT_SSE2

namespace {

// As RowBandSplitter's: SSE2 has no unsigned compare, and flipping the top
// bit of both sides orders them the same way; no 32-bit min or max either,
// so the clamps are a compare and a select.
__m128i LoadLanes(const void* p) {
  return _mm_load_si128(static_cast<const __m128i*>(p));
}

__m128i Select(__m128i mask, __m128i if_set, __m128i if_clear) {
  return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}

}  // namespace

void CellSplitLanes::TakeRow(int32_t count, uint32_t* changes) {
  const __m128i sign_bit = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
  for (int32_t lane = 0; lane < count; lane += 4) {
    const __m128i offset = LoadLanes(offset_ + lane);
    const __m128i remainder = LoadLanes(remainder_ + lane);
    const __m128i pixel = LoadLanes(pixel_ + lane);
    const __m128i high = LoadLanes(high_ + lane);
    const __m128i exact = _mm_andnot_si128(LoadLanes(one_more_ + lane),
                                           _mm_cmpeq_epi32(remainder, _mm_setzero_si128()));
    const __m128i split = _mm_add_epi32(offset, _mm_andnot_si128(exact, pixel));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(changes + lane),
                     Select(_mm_cmpgt_epi32(split, high), high, split));

    const __m128i divisor = LoadLanes(divisor_ + lane);
    const __m128i sum = _mm_add_epi32(remainder, LoadLanes(step_remainder_ + lane));
    const __m128i below =
        _mm_cmpgt_epi32(_mm_xor_si128(divisor, sign_bit), _mm_xor_si128(sum, sign_bit));
    _mm_store_si128(reinterpret_cast<__m128i*>(remainder_ + lane),
                    _mm_sub_epi32(sum, _mm_andnot_si128(below, divisor)));
    _mm_store_si128(reinterpret_cast<__m128i*>(offset_ + lane),
                    _mm_add_epi32(_mm_add_epi32(offset, LoadLanes(step_offset_ + lane)),
                                  _mm_andnot_si128(below, pixel)));
  }
  // The first cell may start before the window.
  if (static_cast<int32_t>(changes[0]) < first_low_) changes[0] = static_cast<uint32_t>(first_low_);
}

#else

void CellSplitLanes::TakeRow(int32_t count, uint32_t* changes) {
  TakeRowPortable(count, changes);
}

#endif

void CellSplitLanes::TakeRowPortable(int32_t count, uint32_t* changes) {
  for (int32_t j = 0; j < count; ++j) {
    const bool exact = remainder_[j] == 0 && one_more_[j] == 0;
    int32_t split = offset_[j] + (exact ? 0 : pixel_[j]);
    if (split > high_[j]) split = high_[j];
    if (j == 0 && split < first_low_) split = first_low_;
    changes[j] = static_cast<uint32_t>(split);
    const uint32_t sum = remainder_[j] + step_remainder_[j];
    const bool carry = sum >= divisor_[j];
    remainder_[j] = carry ? sum - divisor_[j] : sum;
    offset_[j] += step_offset_[j] + (carry ? pixel_[j] : 0);
  }
}
