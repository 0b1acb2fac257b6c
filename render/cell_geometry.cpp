// SPDX-License-Identifier: MIT
#include "cell_geometry.h"

#include "row_sides.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define DIAMOND_BAND_SSE2 1
#else
#define DIAMOND_BAND_SSE2 0
#endif

namespace diamond {

namespace {

int32_t BitLength(uint64_t value) {
  int32_t length = 0;
  while (value != 0) {
    value >>= 1;
    ++length;
  }
  return length;
}

// Numerator and divisor of value * 2^shift as two integers: a negative shift
// moves into the divisor so that nothing is ever shifted out.
void ScaledFraction(int64_t value, int64_t divisor, int32_t shift, int64_t* numerator,
                    int64_t* scaled_divisor) {
  if (shift >= 0) {
    *numerator = value << shift;
    *scaled_divisor = divisor;
  } else {
    *numerator = value;
    *scaled_divisor = divisor << -shift;
  }
}

}  // namespace

CellSlope RoundSlopeToSingle(int32_t rise, int32_t run) {
  // Pick k so that floor(rise * 2^k / run) has exactly 25 bits: the 24 bits of
  // a single-precision significand and one rounding bit. For rise and run
  // below 2^31 the scaled numerator stays below 2^57.
  int32_t k = 24 - (BitLength(static_cast<uint64_t>(rise)) - BitLength(static_cast<uint64_t>(run)));
  int64_t numerator = 0;
  int64_t divisor = 0;
  ScaledFraction(rise, run, k, &numerator, &divisor);
  if (numerator / divisor < (int64_t{1} << 24)) {
    ++k;
    ScaledFraction(rise, run, k, &numerator, &divisor);
  }
  const int64_t quotient = numerator / divisor;
  const bool inexact_below_round_bit = numerator % divisor != 0;

  int64_t mantissa = quotient >> 1;
  const bool round_bit = (quotient & 1) != 0;
  if (round_bit && (inexact_below_round_bit || (mantissa & 1) != 0)) ++mantissa;
  return CellSlope{mantissa, k - 1};
}

SlopeQuotientStepper::SlopeQuotientStepper(CellSlope slope, int64_t first_n, int32_t direction) {
  // n / slope = n * 2^shift / mantissa.
  int64_t unit_numerator = 0;
  int64_t divisor = 0;
  ScaledFraction(1, slope.mantissa, slope.shift, &unit_numerator, &divisor);
  const int64_t numerator = first_n * unit_numerator;
  divisor_ = static_cast<uint32_t>(divisor);
  quotient_ = static_cast<int32_t>(numerator / divisor);
  remainder_ = static_cast<uint32_t>(numerator % divisor);
  int64_t step_quotient = unit_numerator / divisor;
  int64_t step_remainder = unit_numerator % divisor;
  if (direction < 0) {
    // floor(-u / d) and its non-negative remainder.
    step_quotient = -step_quotient - (step_remainder != 0 ? 1 : 0);
    step_remainder = step_remainder != 0 ? divisor - step_remainder : 0;
  }
  step_quotient_ = static_cast<int32_t>(step_quotient);
  step_remainder_ = static_cast<uint32_t>(step_remainder);
}

// With dy the row within the cell, e = band_height - dy and |s| the slope,
// the first-half side of a row is (derived from the line row
// L(x) = trunc(yr + dx * s) with dx the column within the cell):
//   kind 1: dx <  dy / |s|               -> prefix of ceil(dy / |s|) columns
//   kind 2: dx >= (dy + 1) / |s|         -> suffix from ceil((dy + 1) / |s|)
//   kind 3: dx >  e / |s|                -> suffix from floor(e / |s|) + 1
//   kind 4: dx <= (e - 1) / |s|          -> prefix of floor((e - 1) / |s|) + 1
// Positive slopes (kinds 1 and 2) step n up a row at a time, negative slopes
// (kinds 3 and 4) step it down; walking the rows backwards turns both round.
// n at the first row taken follows from dy = first_row directly.
CellRowSplitter::CellRowSplitter(int32_t kind, int32_t band_height, int32_t band_width,
                                 int32_t first_row, int32_t row_step)
    : CellRowSplitter(kind, band_height, band_width, RoundSlopeToSingle(band_height, band_width),
                      first_row, row_step) {}

CellRowSplitter::CellRowSplitter(int32_t kind, int32_t band_height, int32_t band_width,
                                 CellSlope slope, int32_t first_row, int32_t row_step)
    : width_(band_width),
      always_one_more_(kind == kNegativeSlopeAfter || kind == kNegativeSlopeBefore) {
  switch (kind) {
    case kPositiveSlopeAfter:
      stepper_ = SlopeQuotientStepper(slope, first_row, row_step);
      break;
    case kPositiveSlopeBefore:
      stepper_ = SlopeQuotientStepper(slope, int64_t{first_row} + 1, row_step);
      break;
    case kNegativeSlopeAfter:
      stepper_ = SlopeQuotientStepper(slope, int64_t{band_height} - first_row, -row_step);
      break;
    default:
      stepper_ = SlopeQuotientStepper(slope, int64_t{band_height} - 1 - first_row, -row_step);
      break;
  }
}

RowBandSplitter::RowBandSplitter(const int32_t kinds[kCells], int32_t band_height,
                                 const int32_t column_start[kCells + 1], int32_t pixel_bytes,
                                 int32_t first_row, int32_t row_step) {
  // The cells of a band have one height and at most two widths: the slope,
  // 64-bit divisions in a loop, is worked out once a width.
  int32_t slope_width[kCells];
  CellSlope slopes[kCells];
  int32_t slope_count = 0;
  for (int32_t j = 0; j < kCells; ++j) {
    const int32_t width = column_start[j + 1] - column_start[j];
    int32_t known = 0;
    while (known < slope_count && slope_width[known] != width) ++known;
    if (known == slope_count) {
      slope_width[slope_count] = width;
      slopes[slope_count++] = RoundSlopeToSingle(band_height, width);
    }
    const CellRowSplitter cell(kinds[j], band_height, width, slopes[known], first_row, row_step);
    const SlopeQuotientStepper& stepper = cell.stepper_;
    // The split is floor + 1 unless exact (or always, for some kinds), at
    // most the width; kept as an offset with the one pixel added when asked.
    offset_[j] = (column_start[j] + stepper.quotient_) * pixel_bytes;
    remainder_[j] = stepper.remainder_;
    step_offset_[j] = stepper.step_quotient_ * pixel_bytes;
    step_remainder_[j] = stepper.step_remainder_;
    divisor_[j] = stepper.divisor_;
    one_more_[j] = cell.always_one_more_ ? ~0 : 0;
    pixel_[j] = pixel_bytes;
    end_[j] = column_start[j + 1] * pixel_bytes;
  }
}

#if DIAMOND_BAND_SSE2

namespace {

// The remainders are compared as signed lanes: SSE2 has no unsigned compare,
// and flipping the top bit of both sides orders them the same way.
const __m128i kSignBit = _mm_set1_epi32(static_cast<int32_t>(0x80000000u));

__m128i LoadLanes(const void* p) {
  return _mm_load_si128(static_cast<const __m128i*>(p));
}

void StoreChanges(size_t* changes, __m128i offsets) {
#if defined(__x86_64__) || defined(_M_X64)
  // The offsets are not negative: widen with zeros.
  const __m128i zero = _mm_setzero_si128();
  _mm_storeu_si128(reinterpret_cast<__m128i*>(changes), _mm_unpacklo_epi32(offsets, zero));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(changes + 2), _mm_unpackhi_epi32(offsets, zero));
#else
  _mm_storeu_si128(reinterpret_cast<__m128i*>(changes), offsets);
#endif
}

}  // namespace

void RowBandSplitter::TakeRow(size_t changes[kCells]) {
  for (int32_t half = 0; half < kCells; half += 4) {
    const __m128i offset = LoadLanes(offset_ + half);
    const __m128i remainder = LoadLanes(remainder_ + half);
    const __m128i pixel = LoadLanes(pixel_ + half);
    const __m128i end = LoadLanes(end_ + half);
    // One pixel more unless the division was exact and the kind says ceil.
    const __m128i exact = _mm_andnot_si128(LoadLanes(one_more_ + half),
                                           _mm_cmpeq_epi32(remainder, _mm_setzero_si128()));
    const __m128i split = _mm_add_epi32(offset, _mm_andnot_si128(exact, pixel));
    const __m128i past_end = _mm_cmpgt_epi32(split, end);
    StoreChanges(changes + half,
                 _mm_or_si128(_mm_and_si128(past_end, end), _mm_andnot_si128(past_end, split)));

    const __m128i divisor = LoadLanes(divisor_ + half);
    const __m128i sum = _mm_add_epi32(remainder, LoadLanes(step_remainder_ + half));
    const __m128i below =
        _mm_cmpgt_epi32(_mm_xor_si128(divisor, kSignBit), _mm_xor_si128(sum, kSignBit));
    _mm_store_si128(reinterpret_cast<__m128i*>(remainder_ + half),
                    _mm_sub_epi32(sum, _mm_andnot_si128(below, divisor)));
    _mm_store_si128(reinterpret_cast<__m128i*>(offset_ + half),
                    _mm_add_epi32(_mm_add_epi32(offset, LoadLanes(step_offset_ + half)),
                                  _mm_andnot_si128(below, pixel)));
  }
}

#else

void RowBandSplitter::TakeRow(size_t changes[kCells]) {
  TakeRowPortable(changes);
}

#endif

void RowBandSplitter::TakeRowPortable(size_t changes[kCells]) {
  for (int32_t j = 0; j < kCells; ++j) {
    const bool exact = remainder_[j] == 0 && one_more_[j] == 0;
    const int32_t split = offset_[j] + (exact ? 0 : pixel_[j]);
    changes[j] = static_cast<size_t>(split < end_[j] ? split : end_[j]);
    const uint32_t sum = remainder_[j] + step_remainder_[j];
    const bool carry = sum >= divisor_[j];
    remainder_[j] = carry ? sum - divisor_[j] : sum;
    offset_[j] += step_offset_[j] + (carry ? pixel_[j] : 0);
  }
}

}  // namespace diamond
