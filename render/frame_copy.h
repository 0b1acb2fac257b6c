// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "diamond_renderer.h"

// The end-point copy every adapter makes: picture `source`, laid out as the
// frames' destination, copied into it. Rows in ascending address order, like
// the in-between frames; rows with no gap between them are one copy.
inline void CopyWindow(const uint8_t* source, const TransitionFrames& frames) {
  if (source == frames.dest) return;  // in place: already there
  const size_t row_bytes = static_cast<size_t>(frames.width) * frames.pixel_bytes;
  const bool rows_descend = frames.stride < 0;
  const ptrdiff_t lowest = rows_descend ? (frames.height - 1) * frames.stride : 0;
  const ptrdiff_t step = rows_descend ? -frames.stride : frames.stride;
  if (static_cast<size_t>(step) == row_bytes) {
    std::memcpy(frames.dest + lowest, source + lowest, row_bytes * frames.height);
    return;
  }
  for (int32_t n = 0; n < frames.height; ++n) {
    const ptrdiff_t offset = lowest + n * step;
    std::memcpy(frames.dest + offset, source + offset, row_bytes);
  }
}
