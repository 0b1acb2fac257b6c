// SPDX-License-Identifier: MIT
#include "row_sides.h"

#include "cell_geometry.h"
#include "diamond_pattern.h"

namespace diamond {

namespace {

constexpr int32_t kBands = RowBandSplitter::kCells;

}  // namespace

WindowRowSides::WindowRowSides(const PatternWindow& window, int32_t window_width, int32_t first_row,
                               int32_t row_step, int32_t unit_bytes)
    : pattern_height_(window.pattern_height),
      row_(first_row),
      row_step_(row_step < 0 ? -1 : +1),
      unit_bytes_(unit_bytes),
      window_begin_(static_cast<size_t>(window.column_begin) * static_cast<size_t>(unit_bytes)),
      window_end_(static_cast<size_t>(int64_t{window.column_begin} + window_width) *
                  static_cast<size_t>(unit_bytes)),
      clips_(window.column_begin != 0 || window_width != window.pattern_width) {
  for (int32_t j = 0; j <= kBands; ++j) column_start_[j] = BandStart(window.pattern_width, j);
}

// The splitters of the band that holds `row`, started at that row: the
// slopes are worked out once a band, and no row before it is stepped.
void WindowRowSides::StartBand(int32_t row) {
  int32_t band = 0;
  while (band < kBands - 1 && row >= BandStart(pattern_height_, band + 1)) ++band;
  const int32_t y0 = BandStart(pattern_height_, band);
  const int32_t y1 = BandStart(pattern_height_, band + 1);
  const int32_t* kinds = &kEightCellKinds.kind[kBands * band];
  cells_ = RowBandSplitter(kinds, y1 - y0, column_start_, unit_bytes_, row - y0, row_step_);
  rows_left_in_band_ = row_step_ > 0 ? y1 - row : row - y0 + 1;
  // The row's runs alternate between the sides at each cell's split column
  // (see RowBandsAlternate), starting with the side of the first cell's
  // first columns.
  starts_on_first_side_ = FirstHalfIsPrefix(kinds[0]);
}

}  // namespace diamond
