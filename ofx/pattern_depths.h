// SPDX-License-Identifier: MIT
#pragma once

// The transition at 16 bits and in float, for the OFX plug-in: the same
// cells, halves and weights as the 8-bit frames, blended in each depth's own
// arithmetic (the rules are written out in docs/openfx.md):
//   16-bit:  (w * b + (256 - w) * a + 128) >> 8, the 8-bit rule on 0..65535;
//   float:   ((256 - w) * a + w * b) / 256 in double precision, rounded once
//            to single precision, in the default floating-point state
//            whatever state the host's thread is in.
// End points and the side that does not change are copied bit for bit.
// With choices, each pixel's weight of B comes from the core's weights walk
// (ChosenRowWeights), the same weights as the 8-bit picture; a weight of 0
// or 256 copies A's or B's samples bit for bit.

#include <cstddef>
#include <cstdint>

#include "diamond/choices.h"
#include "diamond/transition.h"

// Like TransitionFrames, for samples wider than a byte: pixel (x, y) of the
// window lies y * stride + x * channels * sample size bytes after each
// pointer.
struct DepthFrames {
  const uint8_t* src_a;
  const uint8_t* src_b;
  uint8_t* dest;
  int32_t width;
  int32_t height;
  ptrdiff_t stride;
  int32_t channels;
};

void RenderShortWindow(const DepthFrames& frames, const diamond::PatternWindow& window,
                       uint32_t progress_bits);
void RenderFloatWindow(const DepthFrames& frames, const diamond::PatternWindow& window,
                       uint32_t progress_bits);

// The same with choices. At the default choices these are the functions
// above, drawn the same way; otherwise `weights` holds at least
// frames.width entries for the walk's rows. False, with nothing written,
// when the walk could not have the memory it needs.
bool RenderChosenShortWindow(const DepthFrames& frames, const diamond::PatternWindow& window,
                             uint32_t progress_bits, const diamond::TransitionChoices& choices,
                             uint16_t* weights);
bool RenderChosenFloatWindow(const DepthFrames& frames, const diamond::PatternWindow& window,
                             uint32_t progress_bits, const diamond::TransitionChoices& choices,
                             uint16_t* weights);
