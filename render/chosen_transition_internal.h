// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "diamond/choices.h"

// RenderChosenTransitionWindow without its turn to RenderTransitionWindow at
// the default choices: the weights walk and the per-pixel blend whatever the
// choices, so that the tests can hold it to the default picture.
int32_t RenderChosenTransitionWindowByWeights(const TransitionFrames& frames,
                                              const PatternWindow& window, uint32_t progress_bits,
                                              const TransitionChoices& choices);
