// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The transition of one frame size between top-down frames of packed RGBA
// pixels (kRgbaPixelBytes), as the frei0r plug-in and the page draw it: the
// small-frame rule, a result written over picture B's own buffer, and the
// host's double progress taken as the nearest single. One is kept per size,
// for every frame drawn at that size.
struct TopDownTransition {
  int32_t width = 0;
  int32_t height = 0;
  // A copy of picture B, made only when the result goes into B's own
  // buffer; kept for the next frame.
  std::vector<uint8_t> source_b_copy;
};

// False when width x height RGBA pixels cannot be addressed with the
// renderer's 32-bit sides and strides.
bool TopDownSizeFits(uint64_t width, uint64_t height);

// Bytes of one frame of the transition's size.
size_t TopDownFrameBytes(const TopDownTransition& transition);

// Draws the frame for `progress` from pictures A and B into `out`, which may
// be either picture's buffer. Out of memory for B's copy leaves `out` as it
// was.
void DrawTopDownTransition(TopDownTransition& transition, const uint8_t* source_a,
                           const uint8_t* source_b, uint8_t* out, double progress);
