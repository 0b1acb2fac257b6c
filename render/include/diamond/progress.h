// SPDX-License-Identifier: MIT
#pragma once

// What a progress value draws: the rule every adapter shares, decided on the
// IEEE single-precision value's bits alone so that no floating-point state
// can matter. The end points are exact copies of A or B; a frame too small
// for diamonds shows the nearer one.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "diamond/transition.h"

namespace diamond {

enum class FrameContent : int32_t {
  kSourceA,   // +-0.0, below 0 and NaN: an exact copy of A
  kSourceB,   // 1.0 and above: an exact copy of B
  kDiamonds,  // strictly between: the diamond frame
};

struct FrameBlend {
  FrameContent content;
  // For kDiamonds (false and 0 otherwise). First half: the first-half side
  // blends, the other side is A. Second half: the first-half side is B, the
  // other side blends. The blend of bytes a and b is
  // (weight_b * b + (256 - weight_b) * a + 128) >> 8; weight_b is 0 to 250.
  bool first_half;
  int32_t weight_b;
};

namespace detail {
// The blend without easing, and with it: the end points decided on the bits
// alone (before any easing), and in between the half and the weight of the
// eased percent.
FrameBlend BlendOfLinearProgress(uint32_t progress_bits);
FrameBlend BlendOfEasedProgress(uint32_t progress_bits, TransitionEasing easing);
}  // namespace detail

// What a progress draws with these choices: only the easing counts here.
// Inline, so that a caller passing no choices decides at compile time.
inline FrameBlend BlendOfProgress(uint32_t progress_bits, const TransitionChoices& choices = {}) {
  if (choices.easing == TransitionEasing::kLinear) {
    return detail::BlendOfLinearProgress(progress_bits);
  }
  return detail::BlendOfEasedProgress(progress_bits, choices.easing);
}

// Whole percent of a progress strictly between 0 and 1: trunc(progress * 100)
// with the product formed exactly.
int32_t ProgressPercent(uint32_t progress_bits);

// Weight of B in 256ths for a whole percent in 0..99.
int32_t WeightOfB(int32_t percent);

// IEEE single-precision values as bits, for the rules decided on the bits.
constexpr uint32_t kSingleInfinityBits = 0x7F800000u;  // +inf
constexpr uint32_t kSingleHalfBits = 0x3F000000u;      // 0.5

// A frame under 8 x 8 has no diamonds: every adapter shows the nearer end
// point instead, decided on the same single-precision value the renderer
// would see. 0.5 up to +inf is nearer B; negative values and NaN (sign bit
// set, or above infinity) are nearer A.
inline bool SmallFrameShowsSourceB(uint32_t progress_bits) {
  return progress_bits >= kSingleHalfBits && progress_bits <= kSingleInfinityBits;
}

// The end-point copy every adapter makes: picture `source`, laid out as the
// frames' destination, copied into it. Rows in ascending address order, like
// the in-between frames; rows with no gap between them are one copy.
inline void CopyWindow(const uint8_t* source, const TransitionFrames& frames) {
  if (source == frames.dest) return;  // in place: already there
  const size_t row_bytes = static_cast<size_t>(frames.width) * frames.pixel_bytes;
  const bool rows_descend = frames.stride < 0;
  const ptrdiff_t lowest = rows_descend ? (frames.height - 1) * frames.stride : 0;
  const ptrdiff_t step = rows_descend ? -frames.stride : frames.stride;
  if (static_cast<size_t>(step) == row_bytes) {
    std::memcpy(frames.dest + lowest, source + lowest, row_bytes * frames.height);
    return;
  }
  for (int32_t n = 0; n < frames.height; ++n) {
    const ptrdiff_t offset = lowest + n * step;
    std::memcpy(frames.dest + offset, source + offset, row_bytes);
  }
}

// The end points of a frame's blend copied whole (A for kSourceA, B for
// kSourceB): true when it copied, false for a frame of diamonds.
inline bool CopyEndPoint(const FrameBlend& blend, const TransitionFrames& frames) {
  switch (blend.content) {
    case FrameContent::kSourceA:
      CopyWindow(frames.src_a, frames);
      return true;
    case FrameContent::kSourceB:
      CopyWindow(frames.src_b, frames);
      return true;
    case FrameContent::kDiamonds:
      break;
  }
  return false;
}

}  // namespace diamond
