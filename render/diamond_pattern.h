#pragma once

#include <cstdint>

// Cell kinds of the 8 x 8 grid, row band by row band: entry 8 * i + j is the
// kind of the cell in row band i and column band j.
//   kind 1: line from (first row, first column) to (last row, last column);
//           the part after the line changes first.
//   kind 2: same line; the part before the line changes first.
//   kind 3: line from (last row, first column) to (first row, last column);
//           the part after the line changes first.
//   kind 4: same line as kind 3; the part before the line changes first.
// "Before" and "after" are in memory row order.
extern const int32_t DiamondPattern[64];

// Slope signs are in memory order: a positive slope goes to higher rows as the
// column grows.
enum DiamondCellKind : int32_t {
  kPositiveSlopeAfter = 1,
  kPositiveSlopeBefore = 2,
  kNegativeSlopeAfter = 3,
  kNegativeSlopeBefore = 4,
};
