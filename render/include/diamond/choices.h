// SPDX-License-Identifier: MIT
#pragma once

// The rules of the choices (diamond/transition.h has their type): the grid
// they lay out, the eased progress, the weights of the two sides of a cell,
// and the walk of a window's rows by weight that every pixel depth shares.

#include <cstddef>
#include <cstdint>

#include "diamond/progress.h"
#include "diamond/transition.h"

namespace diamond {

// The grid: `cells` bands each way, half of them on each side of the
// centre. Band k (0..cells) of an extent (the pattern's width or height)
// with the centre at `centre` (0..kCentreScale) starts at
//   k <= m: floor(extent * centre * k / (65536 * m))
//   k >  m: floor(extent * (centre * m + (65536 - centre) * (k - m)) / (65536 * m))
// with m = cells / 2. Bands may be empty; an empty cell has no pixels. At
// the default centre and 8 cells this is floor(extent * k / 8), which the
// frame without choices steps by: inline, so that its callers fold to it.
constexpr int32_t BandStart(int32_t extent, int32_t band, int32_t cells = kMinCells,
                            int32_t centre = kCentreScale / 2) {
  if (cells == kMinCells && centre == kCentreScale / 2) {
    return static_cast<int32_t>(static_cast<int64_t>(extent) * band / kMinCells);
  }
  const int64_t m = cells / 2;
  const int64_t k = band;
  const int64_t q = centre;
  const int64_t at = k <= m ? q * k : q * m + (kCentreScale - q) * (k - m);
  return static_cast<int32_t>(int64_t{extent} * at / (kCentreScale * m));
}

// The kind (DiamondCellKind) of the cell in row band i and column band j, in
// the pattern's row order, for `cells` cells across: the cell's diamond line
// is the one di + dj rings out from the centre (di, dj the bands between the
// cell and the centre), and its inner side fades in first when di + dj is
// even. The frame without choices reads the 8-cell kinds from a table made
// of this rule at compile time.
constexpr int32_t CellKind(int32_t i, int32_t j, int32_t cells = kMinCells) {
  const int32_t m = cells / 2;
  const bool top = i < m;
  const bool left = j < m;
  const int32_t di = top ? m - 1 - i : i - m;
  const int32_t dj = left ? m - 1 - j : j - m;
  const bool inner_first = (di + dj) % 2 == 0;
  if (top) return left ? (inner_first ? 3 : 4) : (inner_first ? 1 : 2);
  return left ? (inner_first ? 2 : 1) : (inner_first ? 4 : 3);
}

// The eased whole percent (0..99) of a whole percent 0..99: non-decreasing,
// 0 at 0, at most 99.
int32_t EasedPercent(int32_t percent, TransitionEasing easing);

// The weights of B of the two sides of every cell for a frame's blend
// (content kDiamonds): first half, the first-half side W and the other 0;
// second half, 256 and W.
struct SideWeights {
  int32_t first_side;
  int32_t other_side;
};
SideWeights SideWeightsOfBlend(const FrameBlend& blend);

// Softness s > 0: pixel (dx, dy) of a cell w wide and h high (counted from
// the cell's first column and row) lies at
//   a = floor((2 dy + 1) * 32768 / h),  b = floor((2 dx + 1) * 32768 / w)
// in 65536ths of the cell; v = a - b for kinds 1 and 2, a + b - 65536 for 3
// and 4 (the cell's line is v = 0, the neighbouring lines pass through its
// corners at v = +-65536); u = v for kinds 1 and 3, -v for 2 and 4 (u > 0 on
// the first-half side), negated with outer_first. u is then folded to the
// nearest line, u' = sign(u) * min(|u|, 65536 - |u|), so that near a corner
// the ramp of the line through it is the one that counts, in this cell as
// in the cells that line crosses; and
//   t = clamp(128 s + u', 0, 256 s),  w = w_o + floor((w_f - w_o) * t / (256 s))
// with w_f, w_o the SideWeights. The ramp is centred on the line and spans
// s/256 of a ring. Softness 0: each cell's sides are split exactly as
// without choices, outer_first swapping them.

}  // namespace diamond
