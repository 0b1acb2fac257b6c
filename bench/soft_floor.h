// SPDX-License-Identifier: MIT
#pragma once

// The floor of a soft frame: A and B blended into a third frame in one AVX2
// pass over every byte, each pixel with its own weight of B (0 to 256), as
// a frame with soft edges weighs its pixels, with the exact arithmetic
// (w * b + (256 - w) * a + 128) >> 8 and the stores the renderer would
// choose for the frame (StreamsFrame). The weights are a ramp across the
// row, the same for every row: any weights take the same instructions.

#include <cstdint>

#include "diamond_renderer.h"

// The weight of B at a column of a row `width` pixels wide: 0 at the left,
// 256 at the right.
int32_t SoftFloorWeight(int32_t column, int32_t width);

// The whole frame, 3- or 4-byte pixels, rows of at least 16 bytes (it does
// nothing else). Needs AVX2 (BlendFloorRuns).
void SoftBlendFloor(const diamond::TransitionFrames& frames);
