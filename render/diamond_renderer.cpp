// SPDX-License-Identifier: MIT
#include "diamond_renderer.h"

#include "cell_geometry.h"
#include "diamond_pattern.h"

#if DIAMOND_HAS_X86_KERNELS
#include <xmmintrin.h>
#endif

namespace {

constexpr int32_t kBands = 8;

// Streaming stores keep a frame that cannot stay in the caches from pushing
// its sources out of them on the way to memory; a frame that fits is better
// written through the caches, where whoever reads it next finds it. On the
// build machine (32 MiB of L3 cache, shared) streaming cost 5-15 % for
// frames up to 2.6 MiB, was within 7 % either way at 3.5 MiB, won 3-10 %
// from 4 MiB, 25-30 % at 6-8 MiB and a third or more beyond; make bench
// measures it again (docs/benchmarks.md).
constexpr size_t kStreamFrameBytes = size_t{4} << 20;

void FenceStreamingStores() {
#if DIAMOND_HAS_X86_KERNELS
  _mm_sfence();
#endif
}

}  // namespace

bool StreamsFrame(const TransitionFrames& frames) {
  const size_t row_bytes =
      static_cast<size_t>(frames.width) * static_cast<size_t>(frames.pixel_bytes);
  return row_bytes * static_cast<size_t>(frames.height) >= kStreamFrameBytes;
}

void RenderDiamondRegion(const TransitionFrames& frames, bool first_half, int32_t weight_b,
                         DiamondRowFunction render_row) {
  RenderDiamondRegionWithStores(frames, first_half, weight_b, render_row, StreamsFrame(frames));
}

void RenderDiamondRegionWithStores(const TransitionFrames& frames, bool first_half,
                                   int32_t weight_b, DiamondRowFunction render_row, bool stream) {
  int32_t column_start[kBands + 1];
  for (int32_t j = 0; j <= kBands; ++j) column_start[j] = BandStart(frames.width, j);

  DiamondRow row{};
  row.bytes = static_cast<size_t>(frames.width) * static_cast<size_t>(frames.pixel_bytes);
  row.first_half = first_half;
  row.weight_b = weight_b;
  row.stream = stream;
  for (int32_t i = 0; i < kBands; ++i) {
    const int32_t y0 = BandStart(frames.height, i);
    const int32_t y1 = BandStart(frames.height, i + 1);
    RowBandSplitter cells(&DiamondPattern[kBands * i], y1 - y0, column_start, frames.pixel_bytes);
    // The row's runs alternate between the sides at each cell's split column
    // (see RowBandsAlternate), starting with the side of the first cell's
    // first columns; the last cell's run ends with the row.
    row.starts_on_first_side = FirstHalfIsPrefix(DiamondPattern[kBands * i]);
    for (int32_t y = y0; y < y1; ++y) {
      const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * frames.stride;
      row.src_a = frames.src_a + offset;
      row.src_b = frames.src_b + offset;
      row.dest = frames.dest + offset;
      cells.TakeRow(row.side_change);
      render_row(row);
    }
  }
  if (row.stream) FenceStreamingStores();
}
