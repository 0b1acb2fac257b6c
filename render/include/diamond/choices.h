// SPDX-License-Identifier: MIT
#pragma once

// The transition's choices: softness of the ring edges, which ring goes
// first, how many cells across, the centre the diamonds grow from, and the
// easing of the progress. Every rule is in integers and decided once per
// frame, so no caller's floating-point state matters and every product gives
// the same bytes. At the defaults the picture is exactly the one without
// choices, and RenderChosenTransition(Window) draws it with the same code.

#include <cstddef>
#include <cstdint>

#include "diamond/progress.h"
#include "diamond/transition.h"

enum class TransitionEasing : int32_t { kLinear = 0, kIn = 1, kOut = 2, kInOut = 3 };

constexpr int32_t kMaxSoftness = 256;  // softness in 256ths of one ring's width
constexpr int32_t kMinCells = 8;       // cells across each way: even, 8 to kMaxCells
constexpr int32_t kMaxCells = 64;
constexpr int32_t kCentreScale = 65536;  // centre in 65536ths of the pattern's width, height
constexpr int32_t kFullWeight = 256;     // weight of B in 256ths: 256 is B itself

struct TransitionChoices {
  int32_t softness = 0;      // 0..kMaxSoftness; 0 is the hard edge
  bool outer_first = false;  // true: every cell's two sides swap roles
  int32_t cells = kMinCells;
  // 0..kCentreScale, in the pattern's own row order (row 0 = its first row
  // in memory order). Top-down hosts go through the top-down layer, which
  // turns a picture fraction (0 = top) into this.
  int32_t centre_x = kCentreScale / 2;
  int32_t centre_y = kCentreScale / 2;
  TransitionEasing easing = TransitionEasing::kLinear;
};

bool ChoicesAreDefault(const TransitionChoices& choices);
// Whether every value is in its range (cells even): what the drawing calls
// and the walk need. ChoicesFromHostValues always gives such choices.
bool ChoicesAreValid(const TransitionChoices& choices);

// The choices from a host's values: softness and the centre as fractions
// (0 to 1), cells as a count (made even, rounding down), easing as its enum
// value. Out-of-range values are clamped, NaN and unknown easings give the
// default. centre_y is already in the pattern's row order.
TransitionChoices ChoicesFromHostValues(double softness, bool outer_first, double cells,
                                        double centre_x, double centre_y, int32_t easing);

// The grid: `cells` bands each way, half of them on each side of the
// centre. Band k (0..cells) of an extent (the pattern's width or height)
// with the centre at `centre` (0..kCentreScale) starts at
//   k <= m: floor(extent * centre * k / (65536 * m))
//   k >  m: floor(extent * (centre * m + (65536 - centre) * (k - m)) / (65536 * m))
// with m = cells / 2. Bands may be empty; an empty cell has no pixels. At the
// default centre and 8 cells this is BandStart.
int32_t ChosenBandStart(int32_t extent, int32_t centre, int32_t cells, int32_t band);

// The kind (DiamondCellKind) of the cell in row band i and column band j, in
// the pattern's row order, for `cells` cells across: the cell's diamond line
// is the one di + dj rings out from the centre (di, dj the bands between the
// cell and the centre), and its inner side fades in first when di + dj is
// even. At 8 cells this is DiamondPattern.
constexpr int32_t ChosenCellKind(int32_t cells, int32_t i, int32_t j) {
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

// What a progress draws with these choices: the end points decided on the
// bits exactly as BlendOfProgress does (before any easing), and in between
// the half and the weight of the eased percent.
FrameBlend ChosenFrameBlend(uint32_t progress_bits, const TransitionChoices& choices);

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

// RenderTransitionWindow and RenderTransition with choices: the same
// refusals (and invalid choices refused too), end points and writes (only
// the window's bytes), and at the default choices exactly their picture,
// drawn by them, at every sample type (TransitionFrames::sample; at 16 bits
// and float a pixel of weight 0 or 256 is A's or B's samples unchanged). A
// hard-edged frame (softness 0) is drawn by the row kernels and needs no
// memory; a soft one needs memory for a row's weights
// and its ramp: without it the call returns kRenderOutOfMemory and writes
// nothing.
int32_t RenderChosenTransitionWindow(const TransitionFrames& frames, const PatternWindow& window,
                                     uint32_t progress_bits, const TransitionChoices& choices);
int32_t RenderChosenTransition(const TransitionFrames& frames, uint32_t progress_bits,
                               const TransitionChoices& choices);
