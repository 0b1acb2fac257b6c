// SPDX-License-Identifier: MIT
#pragma once

// A window of 16-bit or float frames (TransitionFrames::sample), with or
// without choices: what the drawing calls hand such frames to. The same
// walk as 8 bits: the plain frame's row sides and the hard-edged choices'
// runs through the depth's row kernel and the renderer's stores, a soft
// edge through the choices' weights. The same refusals and results as the
// 8-bit calls, and also kRenderRefused for a pixel that is not a whole
// number of samples.

#include <cstdint>

#include "diamond/choices.h"
#include "diamond/transition.h"

int32_t RenderDepthWindow(const TransitionFrames& frames, const PatternWindow& window,
                          uint32_t progress_bits, const TransitionChoices& choices);
