// SPDX-License-Identifier: MIT
#pragma once

// How the hosts lay out their frames, and how each gets the DLL's picture.
// The DLL's frames are bottom-up DIBs: the first row in memory is the
// picture's bottom row, and it is the pattern's row 0. A host whose frames
// run top-down gets the same picture by handing the renderer its last row
// and a negative stride; the renderer still walks memory upwards.

#include <cstddef>
#include <cstdint>

#include "diamond/transition.h"

namespace diamond {

constexpr int32_t kRgbaPixelBytes = 4;  // frei0r's RGBA8888, also the page's

// The row in memory of a picture's line `line` (0 = top) in a bottom-up
// frame of `height` rows, such as a DIB.
constexpr int32_t BottomUpRow(int32_t height, int32_t line) {
  return height - 1 - line;
}

// Three top-down frames of width x height pixels, rows packed, as the
// renderer must see them to draw the DLL's picture.
inline TransitionFrames TopDownFrames(const uint8_t* src_a, const uint8_t* src_b, uint8_t* dest,
                                      int32_t width, int32_t height, int32_t pixel_bytes) {
  const ptrdiff_t row_bytes = ptrdiff_t{width} * pixel_bytes;
  const ptrdiff_t last_row = ptrdiff_t{BottomUpRow(height, 0)} * row_bytes;
  return TransitionFrames{src_a + last_row, src_b + last_row, dest + last_row, width,
                          height,           -row_bytes,       pixel_bytes};
}

}  // namespace diamond
