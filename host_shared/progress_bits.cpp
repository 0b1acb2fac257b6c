// SPDX-License-Identifier: MIT
#include "progress_bits.h"

#include <cstring>

#include "diamond/progress.h"
#include "diamond/transition.h"

namespace diamond {

namespace {

constexpr uint64_t kDoubleFractionMask = (uint64_t{1} << 52) - 1;
constexpr uint64_t kDoubleImplicitOne = uint64_t{1} << 52;
constexpr int32_t kDoubleExponentBias = 1023;
constexpr uint32_t kDoubleSpecialExponent = 0x7FF;
constexpr uint32_t kSingleQuietBit = 0x00400000u;
constexpr int32_t kSingleMinNormalExponent = -126;
constexpr int32_t kSingleMaxExponent = 127;
constexpr int32_t kFractionBitsDropped = 52 - 23;

// significand >> shift, rounded to nearest with ties to the even result.
uint64_t ShiftRoundingToNearestEven(uint64_t significand, int32_t shift) {
  if (shift >= 64) return 0;  // below half the smallest subnormal
  const uint64_t kept = significand >> shift;
  const uint64_t dropped = significand & ((uint64_t{1} << shift) - 1);
  const uint64_t half = uint64_t{1} << (shift - 1);
  if (dropped > half || (dropped == half && (kept & 1) != 0)) return kept + 1;
  return kept;
}

}  // namespace

uint32_t NearestSingleBits(double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const uint32_t sign = static_cast<uint32_t>(bits >> 32) & 0x80000000u;
  const uint32_t biased_exponent = static_cast<uint32_t>(bits >> 52) & kDoubleSpecialExponent;
  const uint64_t fraction = bits & kDoubleFractionMask;

  if (biased_exponent == kDoubleSpecialExponent) {
    if (fraction == 0) return sign | kSingleInfinityBits;
    return sign | kSingleInfinityBits | kSingleQuietBit |
           static_cast<uint32_t>(fraction >> kFractionBitsDropped);
  }
  // Zero, and double subnormals: far below half the smallest single subnormal.
  if (biased_exponent == 0) return sign;

  const int32_t exponent = static_cast<int32_t>(biased_exponent) - kDoubleExponentBias;
  if (exponent > kSingleMaxExponent) return sign | kSingleInfinityBits;
  const uint64_t significand = fraction | kDoubleImplicitOne;
  if (exponent >= kSingleMinNormalExponent) {
    // The rounded significand keeps its leading one, which adds one to the
    // exponent field below; a carry out of the fraction (significand 2^24)
    // lands there too, up to infinity at the top of the range.
    const uint32_t exponent_field_below = static_cast<uint32_t>(exponent + 126) << 23;
    const uint64_t rounded = ShiftRoundingToNearestEven(significand, kFractionBitsDropped);
    return sign | (exponent_field_below + static_cast<uint32_t>(rounded));
  }
  // A single subnormal counts 2^-149 units; rounding up to 2^23 of them gives
  // the smallest normal, whose bits are the same number.
  const int32_t shift = kFractionBitsDropped + (kSingleMinNormalExponent - exponent);
  return sign | static_cast<uint32_t>(ShiftRoundingToNearestEven(significand, shift));
}

}  // namespace diamond
