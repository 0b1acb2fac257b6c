#include "diamond_renderer.h"

#include "cell_geometry.h"
#include "diamond_pattern.h"

namespace {

constexpr int32_t kBands = 8;
constexpr size_t kPrefetchRows = 2;
// Below this many bytes a frame stays in the caches and prefetching only
// costs instructions.
constexpr size_t kPrefetchFrameBytes = size_t{1} << 20;

}  // namespace

void RenderDiamondRegion(const DiamondRegion& region, int32_t percent, int32_t weight_a,
                         int32_t weight_b, DiamondRowFunction render_row) {
  const size_t stride = static_cast<size_t>(region.stride);
  const bool prefetch = stride * static_cast<size_t>(region.height) >= kPrefetchFrameBytes;

  int32_t column_start[kBands + 1];
  for (int32_t j = 0; j <= kBands; ++j) column_start[j] = BandStart(region.width, j);

  DiamondRow row{};
  row.first_half = percent < 50;
  row.weight_a = weight_a;
  row.weight_b = weight_b;
  row.run_end[kBands] = region.width;
  for (int32_t i = 0; i < kBands; ++i) {
    const int32_t y0 = BandStart(region.height, i);
    const int32_t y1 = BandStart(region.height, i + 1);
    CellRowSplitter cells[kBands];
    for (int32_t j = 0; j < kBands; ++j) {
      cells[j] = CellRowSplitter(DiamondPattern[kBands * i + j], y1 - y0,
                                 column_start[j + 1] - column_start[j]);
    }
    // The row's runs alternate between the sides at each cell's split column
    // (see RowBandsAlternate), starting with the side of the first cell's
    // first columns.
    row.starts_on_first_side = FirstHalfIsPrefix(DiamondPattern[kBands * i]);
    for (int32_t y = y0; y < y1; ++y) {
      const size_t offset = static_cast<size_t>(y) * stride;
      row.src_a = region.src_a + offset;
      row.src_b = region.src_b + offset;
      row.dest = region.dest + offset;
      const bool rows_ahead =
          static_cast<size_t>(y) + kPrefetchRows < static_cast<size_t>(region.height);
      row.prefetch_distance = prefetch && rows_ahead ? kPrefetchRows * stride : 0;
      for (int32_t j = 0; j < kBands; ++j) {
        row.run_end[j] = column_start[j] + cells[j].Split();
        cells[j].NextRow();
      }
      render_row(row);
    }
  }
}

int32_t RenderDiamondCells(const uint8_t* lpSrcA, const uint8_t* lpSrcB, uint8_t* lpDest,
                           int32_t nWidth, int32_t nHeight, int32_t nPercent,
                           int32_t nBytesPerPixel, int32_t nWeightA, int32_t nWeightB,
                           int32_t nStride) {
  // The host's frames are always 24-bit; the blends and copies assume 3 bytes.
  (void)nBytesPerPixel;
  const DiamondRegion region{lpSrcA, lpSrcB, lpDest, nWidth, nHeight, nStride};
  RenderDiamondRegion(region, nPercent, nWeightA, nWeightB, ChosenDiamondRow());
  return 1;
}
