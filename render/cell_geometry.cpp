#include "cell_geometry.h"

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
// (kinds 3 and 4) step it down.
CellRowSplitter::CellRowSplitter(int32_t kind, int32_t band_height, int32_t band_width)
    : width_(band_width),
      always_one_more_(kind == kNegativeSlopeAfter || kind == kNegativeSlopeBefore) {
  const CellSlope slope = RoundSlopeToSingle(band_height, band_width);
  switch (kind) {
    case kPositiveSlopeAfter:
      stepper_ = SlopeQuotientStepper(slope, 0, +1);
      break;
    case kPositiveSlopeBefore:
      stepper_ = SlopeQuotientStepper(slope, 1, +1);
      break;
    case kNegativeSlopeAfter:
      stepper_ = SlopeQuotientStepper(slope, band_height, -1);
      break;
    default:
      stepper_ = SlopeQuotientStepper(slope, band_height - 1, -1);
      break;
  }
}
