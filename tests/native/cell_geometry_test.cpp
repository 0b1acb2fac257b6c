// SPDX-License-Identifier: MIT
#include "cell_geometry.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "row_sides.h"

using diamond::CellRowSplitter;
using diamond::CellSlope;
using diamond::kEightCellKinds;
using diamond::RoundSlopeToSingle;
using diamond::RowBandSplitter;
using diamond::SlopeQuotientStepper;

namespace {

// Reads a slope as mantissa times 2^-shift. ldexp only moves the exponent, so a mantissa that fits
// a double's 53 bits loses nothing and the tests can ask for equality instead of a tolerance.
double SlopeValue(CellSlope slope) {
  return std::ldexp(static_cast<double>(slope.mantissa), -slope.shift);
}

// An IEEE float division of two exactly representable integers is the one
// correctly rounded quotient; the integer rounding must match it everywhere.
TEST(RoundSlopeToSingle, MatchesFloatDivision) {
  // Every small pair, unreduced ones included: 1/2 and 2/4 must round to the same value.
  for (int32_t rise = 1; rise <= 300; ++rise) {
    for (int32_t run = 1; run <= 300; ++run) {
      const float expected = static_cast<float>(rise) / static_cast<float>(run);
      ASSERT_EQ(SlopeValue(RoundSlopeToSingle(rise, run)), expected) << rise << "/" << run;
    }
  }
  std::mt19937 random(7);
  for (int n = 0; n < 200000; ++n) {
    // Both numbers lie in 1 to 2^24, the range in which a float holds every integer. Anything
    // larger could be rounded before the division, and the expected value would then carry two
    // roundings instead of one.
    const int32_t rise = static_cast<int32_t>(random() % (1u << 24)) + 1;
    const int32_t run = static_cast<int32_t>(random() % (1u << 24)) + 1;
    const float expected = static_cast<float>(rise) / static_cast<float>(run);
    ASSERT_EQ(SlopeValue(RoundSlopeToSingle(rise, run)), expected) << rise << "/" << run;
  }
}

// The rounding direction shows in the picture: ten columns into a cell of 20 x 14, 10 * 0.7f is
// 6.9999999 and truncates to row 6, where an exact 0.7 would give row 7.
TEST(RoundSlopeToSingle, FourteenOverTwentyIsJustBelowSevenTenths) {
  EXPECT_EQ(SlopeValue(RoundSlopeToSingle(14, 20)), static_cast<double>(0.7f));
  EXPECT_LT(SlopeValue(RoundSlopeToSingle(14, 20)), 0.7);
}

TEST(RoundSlopeToSingle, ExtremeRatios) {
  // The literal 2147483647.0f is itself rounded to 2^31, so the expected value is 2^-31, which is
  // also the nearest float to the true ratio.
  EXPECT_EQ(SlopeValue(RoundSlopeToSingle(1, 0x7FFFFFFF)), 1.0f / 2147483647.0f);
  // 31 one bits do not fit in 24, so rounding up carries into the next power of two.
  EXPECT_EQ(SlopeValue(RoundSlopeToSingle(0x7FFFFFFF, 1)), 2147483648.0);
  EXPECT_EQ(SlopeValue(RoundSlopeToSingle(0x7FFFFFFF, 3)), static_cast<float>(0x7FFFFFFF / 3.0));
}

TEST(SlopeQuotientStepper, StepsLikeDivisionBothWays) {
  // Gentle, square, steep, and steeper than 2^24 (a divisor above 2^31).
  for (auto [rise, run] : {std::pair{14, 20},
                           {1, 1},
                           {3, 7},
                           {200, 3},
                           {1, 5000},
                           {4999, 5000},
                           {1 << 26, 3},
                           {0x7FFFFFFF, 1}}) {
    const CellSlope slope = RoundSlopeToSingle(rise, run);
    // The rounded slope, not rise / run, is the divisor. For 14/20 and n = 7 the quotient is
    // 10.0000002, so Floor is 10 and Ceil is 11; an exact 0.7 would make both 10.
    const double s = SlopeValue(slope);
    SlopeQuotientStepper up(slope, 0, +1);
    SlopeQuotientStepper down(slope, 400, -1);
    for (int n = 0; n <= 400; ++n) {
      EXPECT_EQ(up.Floor(), static_cast<int32_t>(std::floor(n / s))) << rise << "/" << run;
      EXPECT_EQ(up.Ceil(), static_cast<int32_t>(std::ceil(n / s))) << rise << "/" << run;
      EXPECT_EQ(down.Floor(), static_cast<int32_t>(std::floor((400 - n) / s)));
      EXPECT_EQ(down.Ceil(), static_cast<int32_t>(std::ceil((400 - n) / s)));
      up.Step();
      down.Step();
    }
  }
}

// The eight cells of a band stepped together, in SSE2 lanes and one cell at a
// time, against eight cell splitters: short and tall bands, steep and gentle
// lines, every kind, both pixel sizes.
TEST(RowBandSplitter, MatchesEightCellSplitters) {
  std::mt19937 random(21);
  for (int n = 0; n < 3000; ++n) {
    const int32_t height = 1 + static_cast<int32_t>(random() % (n % 2 == 0 ? 40 : 3000));
    const int32_t widest = n % 3 == 0 ? 3000 : 40;
    int32_t column_start[RowBandSplitter::kCells + 1] = {0};
    for (int32_t j = 1; j <= RowBandSplitter::kCells; ++j) {
      // The added 1 keeps every cell at least one column wide, so the starts strictly increase.
      column_start[j] = column_start[j - 1] + 1 + static_cast<int32_t>(random() % widest);
    }
    // Points at one of eight consecutive groups of kCells kinds.
    const int32_t* kinds = &kEightCellKinds.kind[RowBandSplitter::kCells * (random() % 8)];
    const int32_t pixel = random() % 2 == 0 ? 3 : 4;
    RowBandSplitter band(kinds, height, column_start, pixel);
    // Copied before any row is taken, so both paths start at the first row and each advances its
    // own state.
    RowBandSplitter portable = band;
    CellRowSplitter cells[RowBandSplitter::kCells];
    for (int32_t j = 0; j < RowBandSplitter::kCells; ++j) {
      cells[j] = CellRowSplitter(kinds[j], height, column_start[j + 1] - column_start[j]);
    }
    for (int32_t y = 0; y < height; ++y) {
      size_t changes[RowBandSplitter::kCells];
      size_t portable_changes[RowBandSplitter::kCells];
      band.TakeRow(changes);
      portable.TakeRowPortable(portable_changes);
      for (int32_t j = 0; j < RowBandSplitter::kCells; ++j) {
        // A cell splitter counts columns from its own cell's left edge, while the band gives byte
        // offsets from the row's start: a cell starting at column 10 and split at 4, with 3-byte
        // pixels, gives 42.
        const size_t expected = static_cast<size_t>(column_start[j] + cells[j].Split()) * pixel;
        ASSERT_EQ(changes[j], expected) << "band " << n << " row " << y << " cell " << j;
        ASSERT_EQ(portable_changes[j], expected) << "band " << n << " row " << y << " cell " << j;
        // Split leaves the cell on its row, so it has to be moved on here; the band's calls above
        // advance by themselves.
        cells[j].NextRow();
      }
    }
  }
}

// A band started at any row, walked down or up, gives each row the offsets
// that walking from the band's first row gives it.
TEST(RowBandSplitter, StartsAtAnyRowAndWalksEitherWay) {
  std::mt19937 random(5);
  for (int n = 0; n < 1000; ++n) {
    const int32_t height = 1 + static_cast<int32_t>(random() % (n % 2 == 0 ? 30 : 2000));
    const int32_t widest = n % 3 == 0 ? 2000 : 30;
    int32_t column_start[RowBandSplitter::kCells + 1] = {0};
    for (int32_t j = 1; j <= RowBandSplitter::kCells; ++j) {
      column_start[j] = column_start[j - 1] + 1 + static_cast<int32_t>(random() % widest);
    }
    const int32_t* kinds = &kEightCellKinds.kind[RowBandSplitter::kCells * (random() % 8)];
    const int32_t pixel = random() % 2 == 0 ? 3 : 4;
    std::vector<std::array<size_t, RowBandSplitter::kCells>> rows(height);
    RowBandSplitter from_first_row(kinds, height, column_start, pixel);
    // Row y's offsets land in rows[y], the reference for both walks below.
    for (auto& row : rows) from_first_row.TakeRow(row.data());
    const int32_t first = static_cast<int32_t>(random() % height);
    for (int32_t step : {+1, -1}) {
      RowBandSplitter band(kinds, height, column_start, pixel, first, step);
      // Stops at whichever end of the band the step leads to; from row 0 upwards that is a single
      // row.
      for (int32_t y = first; y >= 0 && y < height; y += step) {
        size_t changes[RowBandSplitter::kCells];
        // One object alternates between the two paths, so each must leave the state that the other
        // expects, which separate copies would not show.
        if (y % 2 == 0) {
          band.TakeRow(changes);
        } else {
          band.TakeRowPortable(changes);
        }
        for (int32_t j = 0; j < RowBandSplitter::kCells; ++j) {
          ASSERT_EQ(changes[j], rows[y][j])
              << "band " << n << " from row " << first << " step " << step << " row " << y;
        }
      }
    }
  }
}

}  // namespace
