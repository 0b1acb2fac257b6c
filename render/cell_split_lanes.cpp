// SPDX-License-Identifier: MIT
#include "cell_split_lanes.h"

#if DIAMOND_HAS_SSE2_SPLIT_ROW
#include <emmintrin.h>
#endif

#include "runs_row.h"

namespace diamond {

// Copies the splitter's current state into one lane, so the lane carries on from whichever row the
// splitter stands at and the splitter itself is not moved. Columns become byte offsets here, once,
// so stepping a row needs no multiplication: first column 10, quotient 3 and 4 bytes a pixel give
// offset 52, and a non-zero remainder makes the split 56.
void CellSplitLanes::Set(int32_t lane, const CellRowSplitter& splitter, int32_t cell_first_column,
                         int32_t low, int32_t high, int32_t pixel_bytes) {
  const SlopeQuotientStepper& stepper = splitter.stepper_;
  // The split is floor + 1 unless exact (or always, for some kinds), at
  // most the cell's width, then inside the window: the cell's end is at or
  // beyond `high`, so the bound by `high` holds both.
  lanes_.offset[lane] = (cell_first_column + stepper.quotient_) * pixel_bytes;
  lanes_.remainder[lane] = stepper.remainder_;
  lanes_.step_offset[lane] = stepper.step_quotient_ * pixel_bytes;
  lanes_.step_remainder[lane] = stepper.step_remainder_;
  lanes_.divisor[lane] = stepper.divisor_;
  // All ones rather than 1, because the vector rows use it directly as a bit mask.
  lanes_.one_more[lane] = splitter.always_one_more_ ? ~0 : 0;
  lanes_.pixel[lane] = pixel_bytes;
  lanes_.high[lane] = high * pixel_bytes;
  // One value serves the whole row, so lane 0 has to be set anew whenever the window or the first
  // cell changes.
  if (lane == 0) lanes_.first_low = low * pixel_bytes;
}

void CellSplitLanes::SetEmpty(int32_t lane, int32_t column, int32_t pixel_bytes) {
  lanes_.offset[lane] = column * pixel_bytes;
  lanes_.remainder[lane] = 0;
  lanes_.step_offset[lane] = 0;
  lanes_.step_remainder[lane] = 0;
  // With both remainders 0, a divisor of 1 never carries, so the lane stays at its column however
  // many rows are taken.
  lanes_.divisor[lane] = 1;
  lanes_.one_more[lane] = 0;
  lanes_.pixel[lane] = 0;
  lanes_.high[lane] = column * pixel_bytes;
  if (lane == 0) lanes_.first_low = column * pixel_bytes;
}

void TakeSplitRow_C(SplitLaneArrays& lanes, int32_t count, uint32_t* changes) {
  for (int32_t j = 0; j < count; ++j) {
    const bool exact = lanes.remainder[j] == 0 && lanes.one_more[j] == 0;
    int32_t split = lanes.offset[j] + (exact ? 0 : lanes.pixel[j]);
    if (split > lanes.high[j]) split = lanes.high[j];
    // Applied after the bound by `high`, so the window's start wins if the two conflict.
    if (j == 0 && split < lanes.first_low) split = lanes.first_low;
    changes[j] = static_cast<uint32_t>(split);
    // Both terms are below the divisor, which is at most 2^31, so the sum fits 32 unsigned bits
    // and one subtraction brings it back in range. With divisor 5, remainder 4 and step 3, the sum
    // 7 carries: 2 remains and the offset gains one extra pixel.
    const uint32_t sum = lanes.remainder[j] + lanes.step_remainder[j];
    const bool carry = sum >= lanes.divisor[j];
    lanes.remainder[j] = carry ? sum - lanes.divisor[j] : sum;
    lanes.offset[j] += lanes.step_offset[j] + (carry ? lanes.pixel[j] : 0);
  }
}

#if DIAMOND_HAS_SSE2_SPLIT_ROW

namespace {

// As RowBandSplitter's: SSE2 has no unsigned compare, and flipping the top
// bit of both sides orders them the same way; no 32-bit min either, so the
// bound is a compare and a select.
__m128i LoadLanes(const void* p) {
  // The aligned load holds because the arrays are aligned to 32 bytes and `lane` advances 16 bytes
  // at a time.
  return _mm_load_si128(static_cast<const __m128i*>(p));
}

__m128i Select(__m128i mask, __m128i if_set, __m128i if_clear) {
  return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}

}  // namespace

// Works in whole groups of four, so up to three lanes past `count` are also stepped and written to
// `changes`.
void TakeSplitRow_SSE2(SplitLaneArrays& lanes, int32_t count, uint32_t* changes) {
  const __m128i sign_bit = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));
  for (int32_t lane = 0; lane < count; lane += 4) {
    const __m128i offset = LoadLanes(lanes.offset + lane);
    const __m128i remainder = LoadLanes(lanes.remainder + lane);
    const __m128i pixel = LoadLanes(lanes.pixel + lane);
    const __m128i high = LoadLanes(lanes.high + lane);
    const __m128i exact = _mm_andnot_si128(LoadLanes(lanes.one_more + lane),
                                           _mm_cmpeq_epi32(remainder, _mm_setzero_si128()));
    const __m128i split = _mm_add_epi32(offset, _mm_andnot_si128(exact, pixel));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(changes + lane),
                     Select(_mm_cmpgt_epi32(split, high), high, split));

    const __m128i divisor = LoadLanes(lanes.divisor + lane);
    const __m128i sum = _mm_add_epi32(remainder, LoadLanes(lanes.step_remainder + lane));
    // Set where there is no carry; the and-nots below therefore subtract the divisor and add the
    // pixel only in lanes that do carry.
    const __m128i below =
        _mm_cmpgt_epi32(_mm_xor_si128(divisor, sign_bit), _mm_xor_si128(sum, sign_bit));
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes.remainder + lane),
                    _mm_sub_epi32(sum, _mm_andnot_si128(below, divisor)));
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes.offset + lane),
                    _mm_add_epi32(_mm_add_epi32(offset, LoadLanes(lanes.step_offset + lane)),
                                  _mm_andnot_si128(below, pixel)));
  }
  // The first cell may start before the window.
  if (static_cast<int32_t>(changes[0]) < lanes.first_low) {
    changes[0] = static_cast<uint32_t>(lanes.first_low);
  }
}

#endif

SplitRowFunction ChosenSplitRow() {
  switch (ChosenKernelTier()) {
#if DIAMOND_HAS_AVX2_KERNEL
    case KernelTierId::AVX2:
      return TakeSplitRow_AVX2;
#endif
#if DIAMOND_HAS_X86_KERNELS && DIAMOND_HAS_SSE2_SPLIT_ROW
    case KernelTierId::SSE2:
    // The SSE2 row serves this tier too, as there is no separate SSSE3 version.
    case KernelTierId::SSSE3:
      return TakeSplitRow_SSE2;
#endif

    // Also takes a tier whose case above is compiled out, so the result is never null.
    default:
      return TakeSplitRow_C;
  }
}

}  // namespace diamond
