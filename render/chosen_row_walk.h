// SPDX-License-Identifier: MIT
#pragma once

// The walk of a window's rows with the choices (RowWeights): the grid,
// the current row band and its cells' splitters. Private to the renderer,
// which draws hard-edged rows from its runs and soft ones from its weights.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "cell_geometry.h"
#include "cell_split_lanes.h"
#include "diamond/choices.h"
#include "diamond_pattern.h"
#include "runs_row.h"
#include "soft_row.h"

namespace diamond {

// A stretch of one row of a soft frame: window columns [begin, end) all on
// one side at its one weight (sides.first_side or sides.other_side: the two
// sides a plain row kernel draws), or on a ramp, a weight a pixel.
enum class SoftSpanKind : int32_t { kFirstSide, kOtherSide, kRamp };
struct SoftSpan {
  int32_t begin;
  int32_t end;
  SoftSpanKind kind;
  RampRun ramp;  // kRamp only
};
// A cell's row is at most a ramp, a flat stretch, a ramp, a flat stretch
// and a ramp, as u runs monotonically over at most one ring.
constexpr int32_t kMaxSoftSpans = 5 * kMaxCells;

struct ChosenRowWalk {
  PatternWindow window;
  int32_t width;
  TransitionChoices choices;
  SideWeights sides;
  int32_t row;
  int32_t row_step;
  int32_t column_start[kMaxCells + 1];
  int32_t row_start[kMaxCells + 1];
  // The column bands that hold the window's columns.
  int32_t first_cell;
  int32_t end_cell;
  // The current row band.
  int32_t band = 0;
  int32_t band_height = 0;
  int32_t band_first_row = 0;
  int32_t rows_left_in_band = 0;
  int32_t kinds[kMaxCells];
  CellRowSplitter splitters[kMaxCells];
  // Softness 0, drawn from byte offsets (TakeHardRowSplits): the cells'
  // splits in lanes instead of the splitters, and the side the band's rows
  // start on. pixel_bytes is 0 until UseSplitLanes.
  int32_t pixel_bytes = 0;
  bool band_starts_on_first_side = true;
  CellSplitLanes split_lanes;
  // Softness above 0: what every ramp of the frame shares.
  RampFrame ramp_frame{};

  ChosenRowWalk(const PatternWindow& pattern_window, int32_t window_width,
                const TransitionChoices& chosen, const FrameBlend& blend, int32_t first_row,
                int32_t step);
  void StartBand();
  void StartSplitLanes();
  // The window's columns [begin, end) of cell j, in window columns.
  int32_t CellBegin(int32_t j) const {
    return std::max(column_start[j], window.column_begin) - window.column_begin;
  }
  int32_t CellEnd(int32_t j) const {
    return std::min(column_start[j + 1], window.column_begin + width) - window.column_begin;
  }
  // Softness 0: the current row's runs in window columns, two a cell (either
  // may be empty), in order: run(begin, end, on_first_side), the side being
  // the one that fades in first (its weight is sides.first_side). Steps the
  // cells' splitters, not the row.
  template <typename Run>
  void ForEachHardRun(Run run) {
    for (int32_t j = first_cell; j < end_cell; ++j) {
      const int32_t cell_begin = column_start[j];
      if (column_start[j + 1] == cell_begin) continue;
      // Pattern columns: the first-half run is the cell's first `split`
      // columns or its columns from `split` on.
      const int32_t split_column = cell_begin + splitters[j].Split();
      splitters[j].NextRow();
      const bool prefix = FirstHalfIsPrefix(kinds[j]);
      const int32_t begin = CellBegin(j);
      const int32_t end = CellEnd(j);
      const int32_t split = std::min(std::max(split_column - window.column_begin, begin), end);
      // The outer ring first swaps every cell's two sides.
      run(begin, split, prefix != choices.outer_first);
      run(split, end, prefix == choices.outer_first);
    }
  }
  void HardRow(uint16_t* weights);
  // Softness above 0: the current row as spans (at most kMaxSoftSpans, in
  // column order, covering the window's width; neighbouring flat spans
  // are never of one side), then a step. Their weights are the rule above
  // ChosenRowWalk in diamond/choices.h, a ramp's by RampWeights_C or a tier.
  int32_t TakeSoftRowSpans(SoftSpan* spans);
  // The current row's spans, with no step.
  int32_t SoftRowSpans(SoftSpan* spans) const;
  // Softness 0: the current row as the window columns where it passes from
  // one side to the other (at most kMaxHardRowChanges, in increasing order,
  // each inside the row), and whether it starts on the side that fades in
  // first; then a step. What HardRow's weights say, as runs.
  int32_t TakeHardRowChanges(int32_t* changes, bool* starts_on_first_side);
  // Softness 0, before the first row: the rows taken as byte offsets of
  // pixels this many bytes, by TakeHardRowSplits alone.
  void UseSplitLanes(int32_t bytes_per_pixel) {
    pixel_bytes = bytes_per_pixel;
    split_lanes.Use(ChosenSplitRow());
  }
  // The current row as the byte offsets of every cell's split, one a cell
  // in order (at most kMaxCells; equal ones are empty runs, and offsets may
  // be 0 or the row's end), each a change from one side to the other, then
  // kEndOfSideChanges; and whether the row starts on the side that fades in
  // first. Then a step. The same sides as TakeHardRowChanges: along a band
  // cells alternate, so the side goes on across each cell's edge and
  // changes only at its split.
  int32_t TakeHardRowSplits(uint32_t* changes, bool* starts_on_first_side);
  // The band bookkeeping of a step: the band is started on the first row
  // taken in it.
  void EnterRow() {
    if (rows_left_in_band == 0) StartBand();
  }
  void LeaveRow() {
    row += row_step;
    --rows_left_in_band;
  }
};

// Each cell's row has two runs, so at most two changes a cell.
constexpr int32_t kMaxHardRowChanges = 2 * kMaxCells;
// TakeHardRowSplits' room: a split a cell, stored eight at a time, and the
// end of the list.
constexpr int32_t kHardRowSplitRoom = kMaxCells + 8;

}  // namespace diamond
