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
#include "diamond/kernels.h"

namespace diamond {

// The lanes' state, one entry a cell, stepped by the tiers' row functions.
struct SplitLaneArrays {
  static constexpr int32_t kLanes = kMaxCells;
  alignas(32) int32_t offset[kLanes] = {};  // column start + quotient, in bytes
  alignas(32) uint32_t remainder[kLanes] = {};
  alignas(32) int32_t step_offset[kLanes] = {};
  alignas(32) uint32_t step_remainder[kLanes] = {};
  alignas(32) uint32_t divisor[kLanes] = {};
  alignas(32) int32_t one_more[kLanes] = {};  // ~0: floor + 1 even when exact
  alignas(32) int32_t pixel[kLanes] = {};
  alignas(32) int32_t high[kLanes] = {};
  int32_t first_low = 0;
};

// The current row's split of each of the first `count` lanes, as a byte
// offset into the window's row, in `changes` (room for `count` rounded up
// to eight); then a step to the next row. A reference and tiers of one
// signature, each held to the reference by the tests.
using SplitRowFunction = void (*)(SplitLaneArrays& lanes, int32_t count, uint32_t* changes);
void TakeSplitRow_C(SplitLaneArrays& lanes, int32_t count, uint32_t* changes);
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define DIAMOND_HAS_SSE2_SPLIT_ROW 1
void TakeSplitRow_SSE2(SplitLaneArrays& lanes, int32_t count, uint32_t* changes);
#else
#define DIAMOND_HAS_SSE2_SPLIT_ROW 0
#endif
#if DIAMOND_HAS_AVX2_KERNEL
void TakeSplitRow_AVX2(SplitLaneArrays& lanes, int32_t count, uint32_t* changes);
#endif
// The function of the chosen kernel tier (ChosenKernelTier).
SplitRowFunction ChosenSplitRow();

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

  // The row function, chosen once a frame.
  void Use(SplitRowFunction take_row) { take_row_ = take_row; }
  // The current row's splits (see SplitRowFunction), then a step.
  void TakeRow(int32_t count, uint32_t* changes) { take_row_(lanes_, count, changes); }

 private:
  SplitLaneArrays lanes_;
  SplitRowFunction take_row_ = TakeSplitRow_C;
};

}  // namespace diamond
