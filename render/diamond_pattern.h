// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "diamond/choices.h"

namespace diamond {

// Slope signs are in memory order: a positive slope goes to higher rows as the
// column grows. "Before" and "after" the line are in memory row order too.
enum DiamondCellKind : int32_t {
  // Line from (first row, first column) to (last row, last column).
  kPositiveSlopeAfter = 1,   // the part after the line changes first
  kPositiveSlopeBefore = 2,  // the part before the line changes first
  // Line from (last row, first column) to (first row, last column).
  kNegativeSlopeAfter = 3,
  kNegativeSlopeBefore = 4,
};

// Cell kinds of the 8 x 8 grid, row band by row band: entry 8 * i + j is the
// kind of the cell in row band i and column band j (CellKind's, made at
// compile time for the frame without choices). The lines of neighbouring
// cells join into seven nested diamonds around the region's centre; the
// quadrant layout mirrors kinds 1<->4 and 2<->3 top to bottom, so bottom-up
// and top-down frames show the same picture.
struct EightCellKinds {
  int32_t kind[kMinCells * kMinCells];
};
constexpr EightCellKinds MakeEightCellKinds() {
  EightCellKinds kinds{};
  for (int32_t i = 0; i < kMinCells; ++i) {
    for (int32_t j = 0; j < kMinCells; ++j) kinds.kind[kMinCells * i + j] = CellKind(i, j);
  }
  return kinds;
}
inline constexpr EightCellKinds kEightCellKinds = MakeEightCellKinds();

// Whether the first-half side of every row of a cell of this kind is a run
// of its first columns (otherwise it is a run of its last columns): the line
// row grows with the column for kind 1 and shrinks for kind 4, so "after the
// line" and "before the line" respectively start at the cell's left edge.
constexpr bool FirstHalfIsPrefix(int32_t kind) {
  return kind == kPositiveSlopeAfter || kind == kNegativeSlopeBefore;
}

// Along every row band prefix and suffix cells alternate, so the first-half
// sides of neighbouring cells meet at the cell edge: one row of the region
// is nine runs that alternate between the two sides, split at each cell's
// split column. The renderer relies on this.
constexpr bool RowBandsAlternate() {
  for (int i = 0; i < 8; ++i) {
    for (int j = 1; j < 8; ++j) {
      if (FirstHalfIsPrefix(kEightCellKinds.kind[8 * i + j]) ==
          FirstHalfIsPrefix(kEightCellKinds.kind[8 * i + j - 1])) {
        return false;
      }
    }
  }
  return true;
}
static_assert(RowBandsAlternate(), "the renderer needs alternating cells along each row band");

}  // namespace diamond
