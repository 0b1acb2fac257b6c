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

// The centre of pixel `offset` of a cell `size` pixels long, in 65536ths of
// the cell: floor((2 offset + 1) * 32768 / size).
int32_t PixelCentreInCell(int32_t offset, int32_t size) {
  return static_cast<int32_t>((2 * int64_t{offset} + 1) * kHalfCell / size);
}

// The signed distance from the pixel to the nearest diamond line, in
// 65536ths of a ring: the cell's own line at u = 0, the next ones through
// the cell's corners at u = +-65536. The four cells around the centre have
// no line through their inner corner, which is the centre itself: on their
// inner side (`centre_side`, +1 or -1; 0 for every other cell) the cell's
// own line stays the nearest.
int32_t FoldToNearestLine(int32_t u, int32_t centre_side) {
  if (centre_side != 0 && (u < 0 ? -1 : 1) == centre_side) return u;
  const int32_t magnitude = u < 0 ? -u : u;
  const int32_t nearest = std::min(magnitude, kCentreScale - magnitude);
  return u < 0 ? -nearest : nearest;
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
  // w(t) = w_o + floor((w_f - w_o) * t / (256 s)), for t from 0 to 256 s.
  const int32_t divisor = kMaxSoftness * choices.softness;
  column_b = static_cast<int32_t*>(std::calloc(static_cast<size_t>(width) + 1, sizeof *column_b));
  ramp_weight =
      static_cast<uint16_t*>(std::malloc((static_cast<size_t>(divisor) + 1) * sizeof *ramp_weight));
  if (column_b == nullptr || ramp_weight == nullptr) {
    ready = false;
    return;
  }
  for (int32_t j = first_cell; j < end_cell; ++j) {
    const int32_t cell_width = column_start[j + 1] - column_start[j];
    for (int32_t x = CellBegin(j); x < CellEnd(j); ++x) {
      column_b[x] = PixelCentreInCell(window.column_begin + x - column_start[j], cell_width);
    }
  }
  // The ramp stepped: the rise per step is at most 256, the divisor at
  // least 256, so at most one carry.
  const int32_t rise = sides.first_side - sides.other_side;
  int32_t quotient = 0;
  int32_t remainder = 0;
  for (int32_t t = 0; t <= divisor; ++t) {
    ramp_weight[t] = static_cast<uint16_t>(sides.other_side + quotient);
    remainder += rise;
    if (remainder >= divisor) {
      remainder -= divisor;
      ++quotient;
    }
  }
}

// The row band that holds the current row, and its cells started there.
void ChosenRowWalk::StartBand() {
  band = 0;
  while (band < choices.cells - 1 && row >= row_start[band + 1]) ++band;
  band_first_row = row_start[band];
  band_height = row_start[band + 1] - band_first_row;
  rows_left_in_band = row_step > 0 ? row_start[band + 1] - row : row - band_first_row + 1;
  for (int32_t j = first_cell; j < end_cell; ++j) {
    kinds[j] = CellKind(band, j, choices.cells);
    const int32_t cell_width = column_start[j + 1] - column_start[j];
    // An empty cell has no pixels, and no slope to work out.
    if (choices.softness == 0 && cell_width > 0) {
      splitters[j] =
          CellRowSplitter(kinds[j], band_height, cell_width, row - band_first_row, row_step);
    }
  }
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

void ChosenRowWalk::SoftRow(uint16_t* weights) const {
  const int32_t s = choices.softness;
  const int32_t ramp_middle = kMaxSoftness / 2 * s;
  const int32_t ramp_end = kMaxSoftness * s;
  // |u| from the ramp's half width to 65536 less it is beyond every ramp:
  // all of the first-half side's weight, or all of the other side's.
  const int32_t flat_low = ramp_middle;
  const int32_t flat_high = kCentreScale - ramp_middle;
  const uint16_t first_weight = ramp_weight[ramp_end];
  const uint16_t other_weight = ramp_weight[0];
  const int32_t a = PixelCentreInCell(row - band_first_row, band_height);
  const int32_t* b = column_b;
  const uint16_t* ramp = ramp_weight;
  for (int32_t j = first_cell; j < end_cell; ++j) {
    const int32_t kind = kinds[j];
    // u = c + direction * b: one offset and one direction of b for the whole
    // cell row, and b grows with the column, so u is monotone along it.
    const bool first_after = FirstSideAfterLine(kind) != choices.outer_first;
    const int32_t sign = first_after ? 1 : -1;
    const int32_t offset = PositiveSlope(kind) ? a : a - kCentreScale;
    const int32_t c = sign * offset;
    const int32_t direction = sign * (PositiveSlope(kind) ? -1 : 1);
    // The cells around the centre fade their inner side first (u > 0),
    // unless the outer ring goes first.
    const int32_t half = choices.cells / 2;
    const bool by_centre = (band == half - 1 || band == half) && (j == half - 1 || j == half);
    const int32_t centre_side = by_centre ? (choices.outer_first ? -1 : 1) : 0;
    const int32_t end = CellEnd(j);
    for (int32_t x = CellBegin(j); x < end;) {
      const int32_t u = c + direction * b[x];
      const int32_t magnitude = u < 0 ? -u : u;
      // Beyond every ramp; by the centre, the inner side all the way in.
      const bool flat =
          magnitude >= flat_low && (magnitude <= flat_high || (u < 0 ? -1 : 1) == centre_side);
      if (flat) {
        // The run of columns whose u stays in this flat stretch: b up to
        // the bound where u leaves it, found by halving, and one fill.
        const bool open = (u < 0 ? -1 : 1) == centre_side;  // no line beyond
        const int32_t low = u < 0 ? (open ? -2 * kCentreScale : -flat_high) : flat_low;
        const int32_t high = u < 0 ? -flat_low : (open ? 2 * kCentreScale : flat_high);
        const int32_t last_b = direction > 0 ? high - c : c - low;
        const int32_t run_end = static_cast<int32_t>(std::upper_bound(b + x, b + end, last_b) - b);
        std::fill(weights + x, weights + run_end, u < 0 ? other_weight : first_weight);
        x = run_end;
        continue;
      }
      const int32_t t =
          std::min(std::max(ramp_middle + FoldToNearestLine(u, centre_side), 0), ramp_end);
      weights[x] = ramp[t];
      ++x;
    }
  }
}

ChosenRowWeights::ChosenRowWeights(const PatternWindow& window, int32_t window_width,
                                   const TransitionChoices& choices, const FrameBlend& blend,
                                   int32_t first_row, int32_t row_step)
    : walk_(static_cast<ChosenRowWalk*>(std::malloc(sizeof(ChosenRowWalk)))) {
  if (walk_ == nullptr) return;
  new (walk_) ChosenRowWalk(window, window_width, choices, blend, first_row, row_step);
  if (!walk_->ready) Release();
}

void ChosenRowWeights::Release() {
  if (walk_ == nullptr) return;
  walk_->~ChosenRowWalk();
  std::free(walk_);
  walk_ = nullptr;
}

ChosenRowWeights::~ChosenRowWeights() {
  Release();
}

ChosenRowWeights::ChosenRowWeights(ChosenRowWeights&& other) noexcept : walk_(other.walk_) {
  other.walk_ = nullptr;
}

ChosenRowWeights& ChosenRowWeights::operator=(ChosenRowWeights&& other) noexcept {
  if (this != &other) {
    Release();
    walk_ = other.walk_;
    other.walk_ = nullptr;
  }
  return *this;
}

void ChosenRowWeights::TakeRow(uint16_t* weights) {
  ChosenRowWalk& walk = *walk_;
  walk.EnterRow();
  if (walk.choices.softness == 0) {
    walk.HardRow(weights);
  } else {
    walk.SoftRow(weights);
  }
  walk.LeaveRow();
}

}  // namespace diamond
