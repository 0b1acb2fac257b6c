// SPDX-License-Identifier: MIT
// The whole region at once: one window the size of the pattern. Kept apart
// from the window code so that the compiler does not inline a second copy of
// the window's drawing into the whole region's.
#include "diamond/transition.h"

namespace diamond {

int32_t detail::RenderPlainTransition(const TransitionFrames& frames, uint32_t progress_bits) {
  const PatternWindow whole{frames.width, frames.height, 0, 0};
  return RenderPlainWindow(frames, whole, progress_bits);
}

}  // namespace diamond
