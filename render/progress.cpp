// SPDX-License-Identifier: MIT
// The progress arithmetic: the whole percent and the weight of B.
#include "diamond/progress.h"

namespace diamond {

int32_t ProgressPercent(uint32_t progress_bits) {
  // progress = significand * 2^exponent; below 1 the exponent is at most -24,
  // and significand * 100 < 2^31, so the exact product is one integer shift.
  const uint32_t biased_exponent = (progress_bits >> 23) & 0xFF;
  uint64_t significand = progress_bits & 0x7FFFFF;
  int32_t exponent = -149;  // subnormals
  if (biased_exponent != 0) {
    significand |= 0x800000;
    exponent = static_cast<int32_t>(biased_exponent) - 150;
  }
  const int32_t shift = -exponent;
  if (shift >= 64) return 0;
  return static_cast<int32_t>((significand * 100) >> shift);
}

int32_t WeightOfB(int32_t percent) {
  const int32_t half_percent = percent < 50 ? percent : percent - 50;
  // trunc(half_percent * 5.12) without the double: 5.12 = 128 / 25.
  return half_percent * 128 / 25;
}

}  // namespace diamond
