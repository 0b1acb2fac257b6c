// SPDX-License-Identifier: MIT
// The walk of a window's rows that gives each pixel's weight of B with the
// choices: the one source of the chosen picture for every pixel depth.
#include <algorithm>
#include <cstdlib>
#include <new>

#include "cell_geometry.h"
#include "chosen_row_walk.h"
#include "diamond/choices.h"
#include "diamond_pattern.h"
#include "row_weights.h"

namespace diamond {

namespace {

constexpr int32_t kHalfCell = kCentreScale / 2;

// Whether the line of a cell of this kind rises with the column in memory
// order (kinds 1 and 2), and whether its first-half side is where the
// pixel's row is past the line (kinds 1 and 3): the signs of v and u.
constexpr bool PositiveSlope(int32_t kind) {
  return kind == kPositiveSlopeAfter || kind == kPositiveSlopeBefore;
}
constexpr bool FirstSideAfterLine(int32_t kind) {
  return kind == kPositiveSlopeAfter || kind == kNegativeSlopeAfter;
}

// The first pixel of a cell `size` pixels long (counted from the cell's
// first column) whose centre across the cell (PixelCentreInCell) is at
// least `bound`: (2 dx + 1) * 32768 >= bound * size.
int32_t FirstOffsetWithCentreAtLeast(int32_t bound, int32_t size) {
  const int64_t excess = int64_t{bound} * size - kHalfCell;
  if (excess <= 0) return 0;
  const int64_t offset = (excess + kCentreScale - 1) / kCentreScale;
  return offset > size ? size : static_cast<int32_t>(offset);
}

}  // namespace

ChosenRowWalk::ChosenRowWalk(const PatternWindow& pattern_window, int32_t window_width,
                             const TransitionChoices& chosen, const FrameBlend& blend,
                             int32_t first_row, int32_t step)
    : window(pattern_window),
      width(window_width),
      choices(chosen),
      sides(SideWeightsOfBlend(blend)),
      row(first_row),
      row_step(step < 0 ? -1 : +1) {
  const int32_t cells = choices.cells;
  for (int32_t k = 0; k <= cells; ++k) {
    column_start[k] = BandStart(window.pattern_width, k, cells, choices.centre_x);
    row_start[k] = BandStart(window.pattern_height, k, cells, choices.centre_y);
  }
  first_cell = 0;
  while (first_cell < cells - 1 && column_start[first_cell + 1] <= window.column_begin) {
    ++first_cell;
  }
  end_cell = first_cell;
  while (end_cell < cells && column_start[end_cell] < window.column_begin + width) ++end_cell;
  if (choices.softness == 0) return;
  ramp_frame.middle = kMaxSoftness / 2 * choices.softness;
  ramp_frame.end = kMaxSoftness * choices.softness;
  ramp_frame.rise = sides.first_side - sides.other_side;
  ramp_frame.other_weight = sides.other_side;
}

// The row band that holds the current row, and its cells started there.
void ChosenRowWalk::StartBand() {
  band = 0;
  while (band < choices.cells - 1 && row >= row_start[band + 1]) ++band;
  band_first_row = row_start[band];
  band_height = row_start[band + 1] - band_first_row;
  rows_left_in_band = row_step > 0 ? row_start[band + 1] - row : row - band_first_row + 1;
  for (int32_t j = first_cell; j < end_cell; ++j) kinds[j] = CellKind(band, j, choices.cells);
  if (choices.softness != 0) return;
  if (pixel_bytes != 0) {
    StartSplitLanes();
    return;
  }
  for (int32_t j = first_cell; j < end_cell; ++j) {
    const int32_t cell_width = column_start[j + 1] - column_start[j];
    // An empty cell has no pixels, and no slope to work out.
    if (cell_width > 0) {
      splitters[j] =
          CellRowSplitter(kinds[j], band_height, cell_width, row - band_first_row, row_step);
    }
  }
}

// The band's cells in lanes. A band's cells have one height, at most a few
// widths (two each side of the centre) and two kinds each side, and a
// cell's splitter follows from its kind, width and height alone: each one
// (64-bit divisions in a loop) is worked out once a band.
void ChosenRowWalk::StartSplitLanes() {
  struct KnownSplitter {
    int32_t width, kind;
    CellRowSplitter splitter;
  };
  KnownSplitter known[16];
  int32_t known_count = 0;
  for (int32_t j = first_cell; j < end_cell; ++j) {
    const int32_t lane = j - first_cell;
    const int32_t cell_width = column_start[j + 1] - column_start[j];
    if (cell_width == 0) {
      split_lanes.SetEmpty(lane, CellBegin(j), pixel_bytes);
      continue;
    }
    int32_t k = 0;
    while (k < known_count && (known[k].width != cell_width || known[k].kind != kinds[j])) ++k;
    if (k == known_count) {
      const CellRowSplitter splitter(kinds[j], band_height, cell_width, row - band_first_row,
                                     row_step);
      if (known_count == 16) {
        k = 15;  // more shapes than a grid makes: the last entry is reused
      } else {
        ++known_count;
      }
      known[k] = KnownSplitter{cell_width, kinds[j], splitter};
    }
    split_lanes.Set(lane, known[k].splitter, column_start[j] - window.column_begin, CellBegin(j),
                    CellEnd(j), pixel_bytes);
  }
  // The first cell's first run: its first columns are on the side that
  // fades in first when it is a prefix cell, unless the outer ring goes
  // first, which swaps the sides.
  band_starts_on_first_side = FirstHalfIsPrefix(kinds[first_cell]) != choices.outer_first;
}

int32_t ChosenRowWalk::TakeHardRowSplits(uint32_t* changes, bool* starts_on_first_side) {
  EnterRow();
  const int32_t count = end_cell - first_cell;
  split_lanes.TakeRow(count, changes);
  changes[count] = kEndOfSideChanges;
  *starts_on_first_side = band_starts_on_first_side;
  LeaveRow();
  return count;
}

void ChosenRowWalk::HardRow(uint16_t* weights) {
  ForEachHardRun([&](int32_t begin, int32_t end, bool on_first_side) {
    std::fill(weights + begin, weights + end,
              static_cast<uint16_t>(on_first_side ? sides.first_side : sides.other_side));
  });
}

int32_t ChosenRowWalk::TakeHardRowChanges(int32_t* changes, bool* starts_on_first_side) {
  EnterRow();
  int32_t count = 0;
  bool started = false;
  bool first = true;
  bool current = true;
  // An empty run changes nothing, and neither does a run on the side the
  // row is on.
  ForEachHardRun([&](int32_t begin, int32_t end, bool on_first_side) {
    if (begin >= end) return;
    if (!started) {
      started = true;
      first = on_first_side;
    } else if (on_first_side != current) {
      changes[count++] = begin;
    }
    current = on_first_side;
  });
  *starts_on_first_side = first;
  LeaveRow();
  return count;
}

namespace {

// Adds a span, joined to the last one when both are flat on one side.
int32_t AddSpan(SoftSpan* spans, int32_t count, const SoftSpan& span) {
  if (span.begin >= span.end) return count;
  if (count > 0 && span.kind != SoftSpanKind::kRamp && spans[count - 1].kind == span.kind &&
      spans[count - 1].end == span.begin) {
    spans[count - 1].end = span.end;
    return count;
  }
  spans[count] = span;
  return count + 1;
}

}  // namespace

int32_t ChosenRowWalk::SoftRowSpans(SoftSpan* spans) const {
  const int32_t ramp_middle = ramp_frame.middle;
  // |u| from the ramp's half width to 65536 less it is beyond every ramp:
  // all of the first-half side's weight (u > 0), or all of the other side's.
  const int32_t flat_low = ramp_middle;
  const int32_t flat_high = kCentreScale - ramp_middle;
  // Beyond any u of a cell: by the centre, on its side, no line comes.
  const int32_t open = 2 * kCentreScale;
  const int32_t a = PixelCentreInCell(row - band_first_row, band_height);
  const int32_t half = choices.cells / 2;
  int32_t count = 0;
  for (int32_t j = first_cell; j < end_cell; ++j) {
    const int32_t begin = CellBegin(j);
    const int32_t end = CellEnd(j);
    if (begin >= end) continue;
    const int32_t kind = kinds[j];
    // u = c + direction * b: one offset and one direction of b for the whole
    // cell row, and b grows with the column, so u is monotone along it.
    const bool first_after = FirstSideAfterLine(kind) != choices.outer_first;
    const int32_t sign = first_after ? 1 : -1;
    const int32_t offset = PositiveSlope(kind) ? a : a - kCentreScale;
    RampRun ramp{};
    ramp.cell_width = column_start[j + 1] - column_start[j];
    ramp.step_quotient = kCentreScale / ramp.cell_width;
    ramp.step_remainder = kCentreScale % ramp.cell_width;
    ramp.c = sign * offset;
    ramp.direction = sign * (PositiveSlope(kind) ? -1 : 1);
    // The cells around the centre fade their inner side first (u > 0),
    // unless the outer ring goes first.
    const bool by_centre = (band == half - 1 || band == half) && (j == half - 1 || j == half);
    ramp.centre_side = by_centre ? (choices.outer_first ? -1 : 1) : 0;
    // Window column x is pixel x + to_offset of the cell.
    const int32_t to_offset = window.column_begin - column_start[j];
    // The window columns whose u lies in [low, high], in the cell's row.
    const auto columns_of = [&](int32_t low, int32_t high, SoftSpanKind side) {
      const int32_t b_low = ramp.direction > 0 ? low - ramp.c : ramp.c - high;
      const int32_t b_high = ramp.direction > 0 ? high - ramp.c : ramp.c - low;
      const int32_t first = FirstOffsetWithCentreAtLeast(b_low, ramp.cell_width) - to_offset;
      const int32_t past = FirstOffsetWithCentreAtLeast(b_high + 1, ramp.cell_width) - to_offset;
      return SoftSpan{std::min(std::max(first, begin), end), std::min(std::max(past, begin), end),
                      side, RampRun{}};
    };
    const SoftSpan first_side =
        columns_of(flat_low, ramp.centre_side > 0 ? open : flat_high, SoftSpanKind::kFirstSide);
    const SoftSpan other_side =
        columns_of(ramp.centre_side < 0 ? -open : -flat_high, -flat_low, SoftSpanKind::kOtherSide);
    // u rises with the column where direction > 0: the other side first.
    const SoftSpan& earlier = ramp.direction > 0 ? other_side : first_side;
    const SoftSpan& later = ramp.direction > 0 ? first_side : other_side;
    int32_t at = begin;
    for (const SoftSpan* flat : {&earlier, &later}) {
      if (flat->begin >= flat->end) continue;
      ramp.first_offset = at + to_offset;
      count = AddSpan(spans, count, SoftSpan{at, flat->begin, SoftSpanKind::kRamp, ramp});
      count = AddSpan(spans, count, *flat);
      at = flat->end;
    }
    ramp.first_offset = at + to_offset;
    count = AddSpan(spans, count, SoftSpan{at, end, SoftSpanKind::kRamp, ramp});
  }
  return count;
}

int32_t ChosenRowWalk::TakeSoftRowSpans(SoftSpan* spans) {
  EnterRow();
  const int32_t count = SoftRowSpans(spans);
  LeaveRow();
  return count;
}

RowWeights::RowWeights(const PatternWindow& window, int32_t window_width,
                       const TransitionChoices& choices, const FrameBlend& blend, int32_t first_row,
                       int32_t row_step)
    : walk_(static_cast<ChosenRowWalk*>(std::malloc(sizeof(ChosenRowWalk)))) {
  if (walk_ == nullptr) return;
  new (walk_) ChosenRowWalk(window, window_width, choices, blend, first_row, row_step);
}

void RowWeights::Release() {
  if (walk_ == nullptr) return;
  walk_->~ChosenRowWalk();
  std::free(walk_);
  walk_ = nullptr;
}

RowWeights::~RowWeights() {
  Release();
}

RowWeights::RowWeights(RowWeights&& other) noexcept : walk_(other.walk_) {
  other.walk_ = nullptr;
}

RowWeights& RowWeights::operator=(RowWeights&& other) noexcept {
  if (this != &other) {
    Release();
    walk_ = other.walk_;
    other.walk_ = nullptr;
  }
  return *this;
}

void RowWeights::TakeRow(uint16_t* weights) {
  ChosenRowWalk& walk = *walk_;
  walk.EnterRow();
  if (walk.choices.softness == 0) {
    walk.HardRow(weights);
  } else {
    SoftSpan spans[kMaxSoftSpans];
    const int32_t count = walk.SoftRowSpans(spans);
    const RampWeightsFunction ramp_weights = ChosenWeightedKernel().ramp_weights;
    for (int32_t k = 0; k < count; ++k) {
      const SoftSpan& span = spans[k];
      uint16_t* const at = weights + span.begin;
      if (span.kind == SoftSpanKind::kRamp) {
        ramp_weights(walk.ramp_frame, span.ramp, 0, span.end - span.begin, at);
      } else {
        const bool first = span.kind == SoftSpanKind::kFirstSide;
        std::fill(at, weights + span.end,
                  static_cast<uint16_t>(first ? walk.sides.first_side : walk.sides.other_side));
      }
    }
  }
  walk.LeaveRow();
}

}  // namespace diamond
