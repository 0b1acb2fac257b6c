// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "diamond/choices.h"
#include "diamond/kernels.h"
#include "soft_row.h"

namespace diamond {

// RenderTransitionWindow with choices, without its turn to the plain path
// or the row kernels: the weights walk and the per-pixel blend whatever the
// choices, so that the tests can hold it to the default picture.
int32_t RenderWindowByWeights(const TransitionFrames& frames, const PatternWindow& window,
                              uint32_t progress_bits, const TransitionChoices& choices);

// Easing moves no line: it changes only which percent a frame draws.
inline bool OnlyEasingChosen(const TransitionChoices& choices) {
  TransitionChoices linear = choices;
  linear.easing = TransitionEasing::kLinear;
  return ChoicesAreDefault(linear);
}

// Softness 0: every choice but the softness moves lines or swaps sides, and
// a row is still runs of A, of B and of one blend, so the frame is drawn by
// a row kernel (`render_row`, of the frames' sample type) and the stores of
// the frame without choices, from the runs of the walk. The walk of a hard
// edge needs no memory of its own. `blend` is an in-between frame's.
int32_t DrawHardEdgedWindow(const TransitionFrames& frames, const PatternWindow& window,
                            const FrameBlend& blend, const TransitionChoices& choices,
                            DiamondRowFunction render_row);

// Softness above 0: each row's flat stretches drawn by a row kernel
// (`render_row`, of the frames' sample type) as a hard edge's runs are, and
// its ramps (widened to whole cache lines) by `soft`'s weights and weighted
// row (of the same sample type), with the stores of the frame without
// choices. Nothing is allocated.
int32_t DrawSoftWindow(const TransitionFrames& frames, const PatternWindow& window,
                       const FrameBlend& blend, const TransitionChoices& choices,
                       DiamondRowFunction render_row, const WeightedKernel& soft);

}  // namespace diamond
