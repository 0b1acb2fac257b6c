// SPDX-License-Identifier: MIT
// The whole region at once: one window the size of the pattern. Kept apart
// from the window code so that the compiler does not inline a second copy of
// RenderTransitionWindow into RenderTransition.
#include "diamond/transition.h"

int32_t RenderTransition(const TransitionFrames& frames, uint32_t progress_bits) {
  const PatternWindow whole{frames.width, frames.height, 0, 0};
  return RenderTransitionWindow(frames, whole, progress_bits);
}
