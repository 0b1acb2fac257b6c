// SPDX-License-Identifier: MIT
#pragma once

// Where the two sides of the cells lie along each row of a window: the walk
// the renderer draws every sample depth by. Private to the renderer (its
// tests reach it through diamond_render_internals). The split columns are
// exact integers, the same in every product.

#include <cstddef>
#include <cstdint>

#include "diamond/kernels.h"
#include "diamond/transition.h"

namespace diamond {

// The eight cells along one row band, stepped together a row at a time: for
// each row, where each cell's run of first-half columns starts or ends, as a
// byte offset in the region row. The same arithmetic as eight
// CellRowSplitters, in eight lanes where the CPU has SSE2: a row of a small
// frame costs little more than these steps, and each cell's carry is a
// pattern that a branch would mispredict.
class RowBandSplitter {
 public:
  static constexpr int32_t kCells = 8;

  RowBandSplitter() = default;
  // Cell j spans columns [column_start[j], column_start[j + 1]). The first
  // row taken is `first_row` of the band, and each TakeRow moves `row_step`
  // (+1 or -1) rows, as in CellRowSplitter. With pixel_bytes 1 the offsets
  // are columns.
  RowBandSplitter(const int32_t kinds[kCells], int32_t band_height,
                  const int32_t column_start[kCells + 1], int32_t pixel_bytes,
                  int32_t first_row = 0, int32_t row_step = +1);

  // The current row's split offsets, then a step to the next row.
  void TakeRow(size_t changes[kCells]);
  // The same one cell at a time: what TakeRow runs where there is no SSE2,
  // and what the tests hold TakeRow to where there is.
  void TakeRowPortable(size_t changes[kCells]);

 private:
  // All in bytes but the remainders; lanes as 32-bit integers.
  alignas(16) int32_t offset_[kCells] = {};  // cell start + split
  alignas(16) uint32_t remainder_[kCells] = {};
  alignas(16) int32_t step_offset_[kCells] = {};
  alignas(16) uint32_t step_remainder_[kCells] = {};
  alignas(16) uint32_t divisor_[kCells] = {};
  alignas(16) int32_t one_more_[kCells] = {};  // ~0: one pixel more even when exact
  alignas(16) int32_t pixel_[kCells] = {};     // pixel_bytes in every lane
  alignas(16) int32_t end_[kCells] = {};       // cell end
};

// The sides along one row of a window. Column x of the row (0 to the
// window's width) is on the first-half side when starts_on_first_side
// differs from whether an odd number of the changes are <= x: the side
// toggles at each change. The changes are non-decreasing; changes at 0 or at
// the width are the cells that lie before or after the window.
struct RowSides {
  size_t change[kRowSideChanges];
  bool starts_on_first_side;
};

inline bool OnFirstHalfSide(const RowSides& sides, size_t x) {
  bool first_side = sides.starts_on_first_side;
  for (size_t change : sides.change) {
    if (change <= x) first_side = !first_side;
  }
  return first_side;
}

// Walks the rows of a window and gives each row's sides: the same split
// columns that the 8-bit kernels use. The band splitters start at the first
// row asked for directly, not by stepping the rows before it, and each
// TakeRow moves `row_step` rows (+1 or -1), into the next band as needed.
// With unit_bytes 1 the changes are window columns; the renderer asks for
// bytes (the pixel size). The caller keeps to rows of the window.
class WindowRowSides {
 public:
  WindowRowSides(const PatternWindow& window, int32_t window_width, int32_t first_row,
                 int32_t row_step = +1, int32_t unit_bytes = 1);

  // The sides of the current row (a pattern row), then a step.
  void TakeRow(RowSides* sides) {
    RowsLeftInBand();
    sides->starts_on_first_side = starts_on_first_side_;
    TakeRowInBand(sides->change);
  }

  // The same in two steps, for the renderer's loop over a band's rows: the
  // rows left in the current row's band (its splitters started there if the
  // last step left the band), with the side the band's rows start on ...
  int32_t RowsLeftInBand() {
    if (rows_left_in_band_ == 0) StartBand(row_);
    return rows_left_in_band_;
  }
  bool starts_on_first_side() const { return starts_on_first_side_; }
  // ... and one row of that band at a time, at most RowsLeftInBand() of them.
  void TakeRowInBand(size_t change[kRowSideChanges]) {
    cells_.TakeRow(change);
    if (clips_) {
      for (int32_t k = 0; k < kRowSideChanges; ++k) {
        const size_t clamped = change[k] < window_begin_ ? window_begin_ : change[k];
        change[k] = (clamped < window_end_ ? clamped : window_end_) - window_begin_;
      }
    }
    row_ += row_step_;
    --rows_left_in_band_;
  }

 private:
  void StartBand(int32_t row);

  int32_t pattern_height_;
  int32_t row_;
  int32_t row_step_;
  int32_t unit_bytes_;
  int32_t column_start_[RowBandSplitter::kCells + 1];
  // The window's span of the pattern row, in units; clips_ when it is less
  // than the whole row.
  size_t window_begin_;
  size_t window_end_;
  bool clips_;
  int32_t rows_left_in_band_ = 0;
  bool starts_on_first_side_ = false;
  RowBandSplitter cells_;
};

}  // namespace diamond
