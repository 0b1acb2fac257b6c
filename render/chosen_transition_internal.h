// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "diamond/choices.h"

namespace diamond {

// RenderTransitionWindow with choices, without its turn to the plain path
// or the row kernels: the weights walk and the per-pixel blend whatever the
// choices, so that the tests can hold it to the default picture.
int32_t RenderWindowByWeights(const TransitionFrames& frames, const PatternWindow& window,
                              uint32_t progress_bits, const TransitionChoices& choices);

}  // namespace diamond
