// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>

#include "diamond/choices.h"
#include "diamond_pattern.h"

namespace diamond {

// Geometry of one diamond cell, in exact integer arithmetic so that the result
// never depends on the floating-point state of the thread that calls us.

// |slope| of a cell line as a single-precision value: mantissa * 2^-shift,
// with the mantissa in [2^23, 2^24]. shift is negative only for slopes of
// 2^24 and more.
struct CellSlope {
  int64_t mantissa;
  int32_t shift;
};

// rise / run rounded once to the nearest single-precision value, ties to even,
// exactly as an IEEE float division of the two would give. Both are >= 1.
CellSlope RoundSlopeToSingle(int32_t rise, int32_t run);

// Walks n / slope (floor) over consecutive n without a division per step: the
// per-row split of a cell costs two additions and a compare. Band sizes are
// below 2^28 (a region side over 8), so every quotient and remainder fits 32
// bits, which keeps the stepping cheap in the 32-bit plug-in too.
class SlopeQuotientStepper {
 public:
  friend class RowBandSplitter;
  friend class CellSplitLanes;
  SlopeQuotientStepper() = default;
  // Starts at n = first_n; each Step() moves n by `direction` (+1 or -1).
  SlopeQuotientStepper(CellSlope slope, int64_t first_n, int32_t direction);

  int32_t Floor() const { return quotient_; }
  int32_t Ceil() const { return quotient_ + (remainder_ != 0 ? 1 : 0); }
  bool Exact() const { return remainder_ == 0; }

  // A step down is a step up by the floored negative quotient, so both
  // directions share one carry. The carry is arithmetic, not a branch: it
  // comes in a pattern of the slope's that a branch predictor misses on many
  // rows, eight cells a row.
  void Step() {
    remainder_ += step_remainder_;
    const uint32_t carry = remainder_ >= divisor_ ? 1u : 0u;
    remainder_ -= divisor_ & (0u - carry);
    quotient_ += step_quotient_ + static_cast<int32_t>(carry);
  }

 private:
  uint32_t divisor_ = 1;  // up to 2^31 for the steepest slopes
  int32_t step_quotient_ = 0;
  uint32_t step_remainder_ = 0;
  int32_t quotient_ = 0;
  uint32_t remainder_ = 0;
};

// Walks the rows of one cell and says for each where its first-half side
// ends (prefix cells) or begins (suffix cells): the split column, relative to
// the cell's first column, from 0 to the cell width. It starts at any row of
// the cell (`first_row`, counted from the band's first row) without stepping
// the rows before it, and each NextRow() moves `row_step` rows: +1 walks
// towards the band's last row, -1 towards its first.
class CellRowSplitter {
 public:
  friend class RowBandSplitter;
  friend class CellSplitLanes;
  CellRowSplitter() = default;
  CellRowSplitter(int32_t kind, int32_t band_height, int32_t band_width, int32_t first_row = 0,
                  int32_t row_step = +1);
  // With the slope of band_height over band_width already worked out.
  CellRowSplitter(int32_t kind, int32_t band_height, int32_t band_width, CellSlope slope,
                  int32_t first_row = 0, int32_t row_step = +1);

  // Called for every cell row of every frame: inline and without a branch
  // on the kind.
  int32_t Split() const {
    const int32_t count = stepper_.Floor() + ((always_one_more_ || !stepper_.Exact()) ? 1 : 0);
    return count < width_ ? count : width_;
  }

  void NextRow() { stepper_.Step(); }

 private:
  int32_t width_ = 0;
  bool always_one_more_ = false;  // floor + 1 rather than ceil
  SlopeQuotientStepper stepper_;
};

}  // namespace diamond
