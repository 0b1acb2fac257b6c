// SPDX-License-Identifier: MIT
#pragma once

// The split columns of every cell along a row band of the choices' grid,
// stepped a row at a time in lanes (four cells a vector) rather than one
// CellRowSplitter after another: the same exact integers, as byte offsets
// into the window's row, so that a row with many cells costs a few vector
// steps and no branch a cell.

#include <cstddef>
#include <cstdint>

#include "cell_geometry.h"
#include "diamond/choices.h"

class CellSplitLanes {
 public:
  static constexpr int32_t kLanes = kMaxCells;

  // One lane a cell, in order; every lane from `count` on is unused.
  // `splitter` walks the cell's rows. The split is at most `high`, the end
  // of the cell's columns inside the window; lane 0's, of the first cell,
  // is also at least `low`, where the window starts (every other cell
  // starts inside the window, and its split is never before its start).
  // Columns are the window's.
  void Set(int32_t lane, const CellRowSplitter& splitter, int32_t cell_first_column, int32_t low,
           int32_t high, int32_t pixel_bytes);
  // A cell without pixels: its split is its place.
  void SetEmpty(int32_t lane, int32_t column, int32_t pixel_bytes);

  // The current row's split of each of the first `count` lanes, as a byte
  // offset into the window's row, in `changes` (room for `count` rounded up
  // to four); then a step to the next row.
  void TakeRow(int32_t count, uint32_t* changes);

 private:
  void TakeRowPortable(int32_t count, uint32_t* changes);

  alignas(16) int32_t offset_[kLanes] = {};  // column start + quotient, in bytes
  alignas(16) uint32_t remainder_[kLanes] = {};
  alignas(16) int32_t step_offset_[kLanes] = {};
  alignas(16) uint32_t step_remainder_[kLanes] = {};
  alignas(16) uint32_t divisor_[kLanes] = {};
  alignas(16) int32_t one_more_[kLanes] = {};  // ~0: floor + 1 even when exact
  alignas(16) int32_t pixel_[kLanes] = {};
  alignas(16) int32_t high_[kLanes] = {};
  int32_t first_low_ = 0;
};
