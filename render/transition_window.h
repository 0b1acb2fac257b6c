// SPDX-License-Identifier: MIT
#pragma once

// Any window of the pattern: the rows and columns of a region that one call
// draws, so that a host can split a frame over threads or tiles, and adapters
// that blend other pixel depths themselves can ask where the sides of a row
// lie. Every window gives exactly the bytes that drawing the whole region at
// once gives there.

#include <cstddef>
#include <cstdint>

#include "cell_geometry.h"
#include "diamond_renderer.h"
#include "diamond_row.h"

// Where a window lies in the pattern. The diamonds are laid over a region of
// pattern_width x pattern_height pixels (each at least 8); the window is the
// rows [row_begin, row_begin + frames.height) and columns
// [column_begin, column_begin + frames.width) of that region, in the
// region's own row order (row 0 = the row the pattern calls its first).
struct PatternWindow {
  int32_t pattern_width;
  int32_t pattern_height;
  int32_t column_begin;
  int32_t row_begin;
};

// Draws the window: for every pixel of it, exactly the byte(s) the whole-region
// RenderTransition would write there (end points: A or B copied; in between
// the diamond frame), and nothing else. `frames` point at the window's first
// pixel (pattern column column_begin, pattern row row_begin); frames.width and
// frames.height are the window's size (0 allowed: nothing drawn; sizes under 8
// are fine for a window); frames.stride steps one pattern row (may be
// negative). Rows are visited in ascending address order whatever the
// stride's sign. Returns kRenderRefused, writing nothing, for a pattern
// under 8 x 8, a pattern row of 2^31 bytes or more, or a window not inside
// the pattern; kRenderDone otherwise.
//
// Windows that do not overlap may be drawn at the same time on different
// threads. Streaming stores are chosen by the size of the whole pattern, as
// its windows are drawn together.
int32_t RenderTransitionWindow(const TransitionFrames& frames, const PatternWindow& window,
                               uint32_t progress_bits);

// The whole region at once: exactly A at +-0.0, below 0 and NaN; exactly B
// at 1.0 and above; the diamond frame in between, for any pixel size and row
// direction. Writes only width * pixel_bytes bytes of each of the height rows
// of the destination. Returns kRenderRefused, writing nothing, for a region
// smaller than kMinRegionSide either way.
int32_t RenderTransition(const TransitionFrames& frames, uint32_t progress_bits);

// What a progress value draws: the rule every adapter shares, decided on the
// IEEE single-precision value's bits alone so that no floating-point state
// can matter.
enum class FrameContent : int32_t {
  kSourceA,   // +-0.0, below 0 and NaN: an exact copy of A
  kSourceB,   // 1.0 and above: an exact copy of B
  kDiamonds,  // strictly between: the diamond frame
};

struct FrameBlend {
  FrameContent content;
  // For kDiamonds (false and 0 otherwise). First half: the first-half side
  // blends, the other side is A. Second half: the first-half side is B, the
  // other side blends. The blend of bytes a and b is
  // (weight_b * b + (256 - weight_b) * a + 128) >> 8; weight_b is 0 to 250.
  bool first_half;
  int32_t weight_b;
};

FrameBlend BlendOfProgress(uint32_t progress_bits);

// Whole percent of a progress strictly between 0 and 1: trunc(progress * 100)
// with the product formed exactly.
int32_t ProgressPercent(uint32_t progress_bits);

// Weight of source B in 256ths for a whole percent in 0..99.
int32_t WeightOfB(int32_t percent);

// IEEE single-precision values as bits, for the rules decided on the bits.
constexpr uint32_t kSingleInfinityBits = 0x7F800000u;  // +inf
constexpr uint32_t kSingleHalfBits = 0x3F000000u;      // 0.5

// A frame under 8 x 8 has no diamonds: every adapter shows the nearer end
// point instead, decided on the same single-precision value the renderer
// would see. 0.5 up to +inf is nearer B; negative values and NaN (sign bit
// set, or above infinity) are nearer A.
inline bool SmallFrameShowsSourceB(uint32_t progress_bits) {
  return progress_bits >= kSingleHalfBits && progress_bits <= kSingleInfinityBits;
}

// The sides along one row of a window. Column x of the row (0 to the
// window's width) is on the first-half side when starts_on_first_side
// differs from whether an odd number of the changes are <= x: the side
// toggles at each change. The changes are non-decreasing; changes at 0 or at
// the width are the cells that lie before or after the window.
struct RowSides {
  size_t change[kRowSideChanges];
  bool starts_on_first_side;
};

inline bool OnFirstHalfSide(const RowSides& sides, size_t x) {
  bool first_side = sides.starts_on_first_side;
  for (size_t change : sides.change) {
    if (change <= x) first_side = !first_side;
  }
  return first_side;
}

// Walks the rows of a window and gives each row's sides: the same split
// columns that the 8-bit kernels use. The band splitters start at the first
// row asked for directly, not by stepping the rows before it, and each
// TakeRow moves `row_step` rows (+1 or -1), into the next band as needed.
// With unit_bytes 1 the changes are window columns; the renderer asks for
// bytes (the pixel size). The caller keeps to rows of the window.
class WindowRowSides {
 public:
  WindowRowSides(const PatternWindow& window, int32_t window_width, int32_t first_row,
                 int32_t row_step = +1, int32_t unit_bytes = 1);

  // The sides of the current row (a pattern row), then a step.
  void TakeRow(RowSides* sides) {
    RowsLeftInBand();
    sides->starts_on_first_side = starts_on_first_side_;
    TakeRowInBand(sides->change);
  }

  // The same in two steps, for the renderer's loop over a band's rows: the
  // rows left in the current row's band (its splitters started there if the
  // last step left the band), with the side the band's rows start on ...
  int32_t RowsLeftInBand() {
    if (rows_left_in_band_ == 0) StartBand(row_);
    return rows_left_in_band_;
  }
  bool starts_on_first_side() const { return starts_on_first_side_; }
  // ... and one row of that band at a time, at most RowsLeftInBand() of them.
  void TakeRowInBand(size_t change[kRowSideChanges]) {
    cells_.TakeRow(change);
    if (clips_) {
      for (int32_t k = 0; k < kRowSideChanges; ++k) {
        const size_t clamped = change[k] < window_begin_ ? window_begin_ : change[k];
        change[k] = (clamped < window_end_ ? clamped : window_end_) - window_begin_;
      }
    }
    row_ += row_step_;
    --rows_left_in_band_;
  }

 private:
  void StartBand(int32_t row);

  int32_t pattern_height_;
  int32_t row_;
  int32_t row_step_;
  int32_t unit_bytes_;
  int32_t column_start_[RowBandSplitter::kCells + 1];
  // The window's span of the pattern row, in units; clips_ when it is less
  // than the whole row.
  size_t window_begin_;
  size_t window_end_;
  bool clips_;
  int32_t rows_left_in_band_ = 0;
  bool starts_on_first_side_ = false;
  RowBandSplitter cells_;
};

// Whether the window lies inside a pattern the renderer can draw: the checks
// of RenderTransitionWindow, for callers that split a frame themselves.
bool WindowFitsPattern(const PatternWindow& window, int32_t width, int32_t height,
                       int32_t pixel_bytes);
