// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "diamond/transition.h"
#include "host_choices.h"

namespace diamond {

// Frees what malloc gave.
struct FreeBytes {
  void operator()(uint8_t* bytes) const { std::free(bytes); }
};

// The transition of one frame size between top-down frames of packed RGBA
// pixels (kRgbaPixelBytes), as the frei0r plug-in and the page draw it: the
// small-frame rule, a result written over picture B's own buffer, and the
// host's double progress taken as the nearest single. One is kept per size,
// for every frame drawn at that size.
struct TopDownTransition {
  int32_t width = 0;
  int32_t height = 0;
  // A copy of picture B, made only when the result goes into B's own
  // buffer; kept for the next frame. From malloc, which answers null when
  // the memory is full: the page's module has no exceptions, where a
  // failed new aborts the whole module.
  std::unique_ptr<uint8_t[], FreeBytes> source_b_copy;
  size_t source_b_copy_bytes = 0;
};

// False when width x height RGBA pixels cannot be addressed with the
// renderer's 32-bit sides and strides.
bool TopDownSizeFits(uint64_t width, uint64_t height);

// Bytes of one frame of the transition's size.
size_t TopDownFrameBytes(const TopDownTransition& transition);

// Draws the frame for `progress` from pictures A and B into `out`, which may
// be either picture's buffer, with the host's choices (their centre's Y from
// the picture's top, turned here into the pattern's). The small-frame rule
// takes no easing. Returns kRenderDone, or kRenderOutOfMemory with `out` as
// it was when the system gave no memory for B's copy (`out` is B; no other
// frame needs any): the host must then refuse the frame, not show it.
int32_t DrawTopDownTransition(TopDownTransition& transition, const uint8_t* source_a,
                              const uint8_t* source_b, uint8_t* out, double progress,
                              const PictureChoices& choices = {});

}  // namespace diamond
