// SPDX-License-Identifier: MIT
#include "diamond_renderer.h"

#include "cell_geometry.h"
#include "diamond/transition.h"
#include "diamond_pattern.h"
#include "row_sides.h"

namespace diamond {

namespace {

// Streaming stores keep a frame that cannot stay in the caches from pushing
// its sources out of them on the way to memory; a frame that fits is better
// written through the caches, where whoever reads it next finds it. 4 MiB is
// where streaming began to win when measured (docs/benchmarks-by-hand.md);
// make bench measures both sides of it again (docs/benchmarks.md).
constexpr size_t kStreamFrameBytes = size_t{4} << 20;

}  // namespace

bool StreamsRegion(int32_t width, int32_t height, int32_t pixel_bytes) {
  const size_t row_bytes = static_cast<size_t>(width) * static_cast<size_t>(pixel_bytes);
  return row_bytes * static_cast<size_t>(height) >= kStreamFrameBytes;
}

bool StreamsFrame(const TransitionFrames& frames) {
  return StreamsRegion(frames.width, frames.height, frames.pixel_bytes);
}

// Below the streaming threshold the copying runs touch the source they skip
// too: on the build machine that was faster at every size measured there,
// on frames in the caches and from memory alike (make bench measures it
// again, docs/benchmarks.md).
RowStores StoresForRegion(int32_t width, int32_t height, int32_t pixel_bytes) {
  if (StreamsRegion(width, height, pixel_bytes)) return RowStores::kStreaming;
  return RowStores::kOrdinaryTouching;
}

void RenderDiamondRegion(const TransitionFrames& frames, bool first_half, int32_t weight_b,
                         DiamondRowFunction render_row) {
  RenderDiamondRegionWithStores(frames, first_half, weight_b, render_row,
                                StoresForRegion(frames.width, frames.height, frames.pixel_bytes));
}

void RenderDiamondRegionWithStores(const TransitionFrames& frames, bool first_half,
                                   int32_t weight_b, DiamondRowFunction render_row,
                                   RowStores stores) {
  const PatternWindow whole{frames.width, frames.height, 0, 0};
  RenderDiamondWindow(frames, whole, first_half, weight_b, render_row, stores);
}

void RenderDiamondWindow(const TransitionFrames& frames, const PatternWindow& window,
                         bool first_half, int32_t weight_b, DiamondRowFunction render_row,
                         RowStores stores) {
  if (frames.width <= 0 || frames.height <= 0) return;
  // Rows in ascending address order whatever the stride's sign: a frame
  // walked from its highest address down, as a top-down frame drawn
  // bottom-up would be, takes up to three times as long once it leaves the
  // caches, while the pattern's splitters step either way at the same cost.
  const bool rows_descend = frames.stride < 0;
  const int32_t first_row = rows_descend ? frames.height - 1 : 0;
  const int32_t row_step = rows_descend ? -1 : +1;
  WindowRowSides sides(window, frames.width, window.row_begin + first_row, row_step,
                       frames.pixel_bytes);
  DiamondRow row{};
  row.bytes = static_cast<size_t>(frames.width) * static_cast<size_t>(frames.pixel_bytes);
  row.first_half = first_half;
  row.weight_b = weight_b;
  row.stream = stores == RowStores::kStreaming;
  row.touch_skipped = stores == RowStores::kOrdinaryTouching;
  int32_t y = first_row;
  for (int32_t left = frames.height; left > 0;) {
    const int32_t in_band = sides.RowsLeftInBand();
    const int32_t rows = in_band < left ? in_band : left;
    row.starts_on_first_side = sides.starts_on_first_side();
    for (int32_t n = 0; n < rows; ++n, y += row_step) {
      const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * frames.stride;
      row.src_a = frames.src_a + offset;
      row.src_b = frames.src_b + offset;
      row.dest = frames.dest + offset;
      sides.TakeRowInBand(row.side_change);
      render_row(row);
    }
    left -= rows;
  }
  if (row.stream) FenceStreamingStores();
}

}  // namespace diamond
