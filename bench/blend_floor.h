// SPDX-License-Identifier: MIT
#pragma once

// The floor every benchmark divides by: A and B blended into a third frame
// in one AVX2 pass over every byte, with the row kernel's own arithmetic
// (render/lanes_256.h), streaming stores for frames the renderer streams
// (StreamsFrame: from kStreamFrameBytes) and ordinary stores below. An
// in-between frame reads both sources whole and writes the destination with
// that blend, so no path that draws one can be faster; what a path takes
// over this is what its diamonds, its host's glue and its calls cost.
//
// Frames of 16-bit or float samples (TransitionFrames::sample) get their
// own floor: the same pass and stores with their depth's blend, the
// arithmetic of its row kernels (render/depth_lanes_256.h): for float the
// double products, the one rounding and the NaN rule of the renderer.

#include <cstdint>

#include "diamond_renderer.h"

// Whether this CPU runs the floor (it needs AVX2).
bool BlendFloorRuns();

// Rows [first_row, first_row + rows) of the frames, blended with B weighing
// weight_b / 256 (1 to 255); `stream` chooses the stores, as the renderer
// does for the whole frame. Issues the store fence after its last row.
void BlendFloorRows(const diamond::TransitionFrames& frames, int32_t first_row, int32_t rows,
                    int32_t weight_b, bool stream);

// The whole frame, with the stores the renderer would choose for it.
void BlendFloor(const diamond::TransitionFrames& frames, int32_t weight_b);

// The soft floor, what a soft edge costs at least: every pixel of the
// frame blended with a weight of its own (0 to 256, as a soft frame's
// weights run), read from one row of weights made once, in one AVX2 pass
// with the weighted kernel's arithmetic and stores (render/soft_lanes_256.h),
// streamed as BlendFloor streams. 4-byte pixels; not for several threads
// at once.
void SoftBlendFloor(const diamond::TransitionFrames& frames);

// The floor's weight of B: a frame at progress 0.3. Every weight from 1 to
// 255 takes the same instructions.
constexpr int32_t kFloorWeightB = 77;
