// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "diamond/choices.h"
#include "diamond/kernels.h"
#include "diamond/progress.h"
#include "runs_row.h"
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

// A hard-edged frame (softness 0) with every row handed to the chosen plain
// kernel in parts of at most kRowSideChanges splits, as a kernel without a
// runs twin draws it: for the tests, and the benchmark that weighs it
// against the runs kernel.
int32_t RenderHardEdgedWindowInParts(const TransitionFrames& frames, const PatternWindow& window,
                                     uint32_t progress_bits, const TransitionChoices& choices);

// Softness 0 with the caller's kernels: `render_runs` may be null, and then
// rows of more than kRowSideChanges splits are drawn by `render_row` in
// parts. `blend` is the frame's (an in-between frame: neither end point).
int32_t DrawHardEdgedWindow(const TransitionFrames& frames, const PatternWindow& window,
                            const FrameBlend& blend, const TransitionChoices& choices,
                            DiamondRowFunction render_row, DiamondRunsRowFunction render_runs);

// Softness above 0: each row's flat stretches drawn by a row kernel
// (`render_row`, of the frames' sample type) as a hard edge's runs are, and
// its ramps (widened to whole cache lines) by `soft`'s weights and weighted
// row (of the same sample type), with the stores of the frame without
// choices. Nothing is allocated.
int32_t DrawSoftWindow(const TransitionFrames& frames, const PatternWindow& window,
                       const FrameBlend& blend, const TransitionChoices& choices,
                       DiamondRowFunction render_row, const WeightedKernel& soft);

}  // namespace diamond
