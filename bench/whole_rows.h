// SPDX-License-Identifier: MIT
#pragma once

// The chosen row kernel over every row with no side change: each byte
// blended, as the floor blends it, but through the kernel and its row walk.
// Beside the floor and a diamond frame it tells the kernel's own cost from
// the cost of the diamonds' side changes.

#include <cstddef>

#include "diamond/kernels.h"
#include "diamond_renderer.h"

#if DIAMOND_HAS_X86_KERNELS
#include <xmmintrin.h>
#endif

inline void BlendWholeRows(const diamond::TransitionFrames& frames, int32_t weight_b,
                           diamond::DiamondRowFunction kernel) {
  diamond::DiamondRow row{};
  row.bytes = static_cast<size_t>(frames.width) * static_cast<size_t>(frames.pixel_bytes);
  for (size_t& change : row.side_change) change = row.bytes;
  row.starts_on_first_side = true;
  row.first_half = true;
  row.weight_b = weight_b;
  const diamond::RowStores stores =
      diamond::StoresForRegion(frames.width, frames.height, frames.pixel_bytes);
  row.stream = stores == diamond::RowStores::kStreaming;
  row.touch_skipped = stores == diamond::RowStores::kOrdinaryTouching;
  for (int32_t y = 0; y < frames.height; ++y) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(y) * frames.stride;
    row.src_a = frames.src_a + at;
    row.src_b = frames.src_b + at;
    row.dest = frames.dest + at;
    kernel(row);
  }
#if DIAMOND_HAS_X86_KERNELS
  if (row.stream) _mm_sfence();
#endif
}
