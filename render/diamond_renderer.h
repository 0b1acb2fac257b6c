// SPDX-License-Identifier: MIT
#pragma once

// Inside the renderer: the in-between frame drawn with a given kernel and
// given stores. RenderTransitionWindow chooses both; the benchmarks and the
// tests call these to measure and check each choice on its own.

#include <cstddef>
#include <cstdint>

#include "diamond/kernels.h"
#include "diamond/transition.h"

#if DIAMOND_HAS_X86_KERNELS
#include <xmmintrin.h>
#endif

namespace diamond {

// After the last streamed row of a frame: streaming stores are weakly
// ordered, and the host may read the frame on another thread next.
inline void FenceStreamingStores() {
#if DIAMOND_HAS_X86_KERNELS
  _mm_sfence();
#endif
}

// One in-between frame of the diamond transition. Writes every byte of the
// width * pixel_bytes bytes of each region row of the destination, and no
// other: the side that does not change yet is copied (from A in the first
// half, from B in the second), so the caller needs no pre-fill. weight_b is
// the weight of B in 256ths (0 to 250 for the frames between the end points).
void RenderDiamondRegion(const TransitionFrames& frames, bool first_half, int32_t weight_b,
                         DiamondRowFunction render_row);

// Whether RenderDiamondRegion writes a frame of this size with streaming
// (non-temporal) stores: frames too large to stay in the caches.
bool StreamsFrame(const TransitionFrames& frames);
bool StreamsRegion(int32_t width, int32_t height, int32_t pixel_bytes);

// The stores a frame's rows take (DiamondRow's stream and touch_skipped):
// ordinary stores, with or without touching the source a copying run skips,
// or streaming stores, which always touch it.
enum class RowStores { kOrdinary, kOrdinaryTouching, kStreaming };

// The renderer's choice for a region of the pattern this size.
RowStores StoresForRegion(int32_t width, int32_t height, int32_t pixel_bytes);

// RenderDiamondRegion with the kind of stores given rather than chosen by
// size, for the benchmarks that measure which stores pay where.
void RenderDiamondRegionWithStores(const TransitionFrames& frames, bool first_half,
                                   int32_t weight_b, DiamondRowFunction render_row,
                                   RowStores stores);

// A window of the in-between frame of a larger region (see PatternWindow):
// frames.width x frames.height pixels, each byte exactly what
// RenderDiamondRegion writes there for the whole region, with the stores
// given. The window must lie in the pattern (WindowFitsPattern).
void RenderDiamondWindow(const TransitionFrames& frames, const PatternWindow& window,
                         bool first_half, int32_t weight_b, DiamondRowFunction render_row,
                         RowStores stores);

}  // namespace diamond
