// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "diamond/progress.h"
#include "diamond/transition.h"

namespace diamond {

// The small-frame rule as every adapter applies it: a picture under
// kMinRegionSide either way has no diamonds, and the adapter shows the end
// point nearer the progress (SmallFrameShowsSourceB) instead of drawing.
constexpr bool FrameHasDiamonds(int64_t width, int64_t height) {
  return width >= kMinRegionSide && height >= kMinRegionSide;
}

// Which of the two pictures a small frame shows for the progress.
inline const uint8_t* SmallFrameEndPoint(uint32_t progress_bits, const uint8_t* source_a,
                                         const uint8_t* source_b) {
  return SmallFrameShowsSourceB(progress_bits) ? source_b : source_a;
}

}  // namespace diamond
