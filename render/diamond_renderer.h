// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "diamond_row.h"

// What the drawing calls return. The values are those the DLL hands its host,
// so that its frame job passes the renderer's answer straight through.
constexpr int32_t kRenderDone = 1;
constexpr int32_t kRenderRefused = -100;

// The smallest region with diamonds: one pixel in each of the pattern's 8
// bands both ways. Smaller regions are refused.
constexpr int32_t kMinRegionSide = 8;

// The region to draw, in each of the three frames. Pixel (x, y) of the region
// lies y * stride + pixel_bytes * x bytes after each pointer; y counts rows in
// memory order. A top-down frame passes its last row and a negative stride to
// be drawn exactly as a bottom-up one. All bytes of a pixel are treated
// alike, so their order is the host's affair.
struct TransitionFrames {
  const uint8_t* src_a;  // outgoing clip
  const uint8_t* src_b;  // incoming clip
  uint8_t* dest;         // may equal src_a; must not overlap src_b otherwise
  int32_t width;         // pixels, at least 8 for a whole region; a row is below 2^31 bytes
  int32_t height;        // rows, at least 8 for a whole region
  ptrdiff_t stride;
  int32_t pixel_bytes;  // any size: 3 for a DIB, 4 for RGBA
};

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

struct PatternWindow;

// A window of the in-between frame of a larger region (see PatternWindow):
// frames.width x frames.height pixels, each byte exactly what
// RenderDiamondRegion writes there for the whole region, with the stores
// given. The window must lie in the pattern (WindowFitsPattern).
void RenderDiamondWindow(const TransitionFrames& frames, const PatternWindow& window,
                         bool first_half, int32_t weight_b, DiamondRowFunction render_row,
                         RowStores stores);
