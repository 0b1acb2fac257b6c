// SPDX-License-Identifier: MIT
#pragma once

// The plain model of a frame with the transition's choices, one pixel at a
// time and written from the rules as they are stated, not from the
// renderer's walk: softness, which ring goes first, cells across, the centre
// and the easing. Where the maths needs no rounding it is done the plain way.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "diamond_model.h"

namespace model {

struct Choices {
  int softness = 0;  // 0..256
  bool outer_first = false;
  int cells = 8;  // even, 8..64
  int centre_x = 32768;
  int centre_y = 32768;  // 0..65536, in the pattern's row order
  int easing = 0;        // 0 linear, 1 in, 2 out, 3 in-out
};

inline int EasedPercent(int p, int easing) {
  switch (easing) {
    case 1:
      return p * p / 100;
    case 2:
      return 100 - ((100 - p) * (100 - p) + 99) / 100;
    case 3:
      return p < 50 ? p * p / 50 : 100 - ((100 - p) * (100 - p) + 49) / 50;
    default:
      return p;
  }
}

// Start of band k of an extent split into `cells` bands around centre q.
inline int GridBandStart(int extent, int q, int cells, int k) {
  const int64_t m = cells / 2;
  const int64_t scaled = k <= m ? int64_t{q} * k : int64_t{q} * m + int64_t{65536 - q} * (k - m);
  return static_cast<int>(int64_t{extent} * scaled / (65536 * m));
}

inline int CellKind(int cells, int i, int j) {
  const int m = cells / 2;
  const bool top = i < m, left = j < m;
  const int di = top ? m - 1 - i : i - m;
  const int dj = left ? m - 1 - j : j - m;
  const bool inner_first = (di + dj) % 2 == 0;
  if (top && left) return inner_first ? 3 : 4;
  if (top) return inner_first ? 1 : 2;
  if (left) return inner_first ? 2 : 1;
  return inner_first ? 4 : 3;
}

// The band of `extent` that holds `at`: the last band starting at or
// before it that is not empty.
inline int BandHolding(int extent, int q, int cells, int at) {
  for (int k = 0; k < cells; ++k) {
    if (at >= GridBandStart(extent, q, cells, k) && at < GridBandStart(extent, q, cells, k + 1))
      return k;
  }
  return cells - 1;
}

// Weight of B (0..256) of pixel (x, y) of a width x height pattern, for a
// frame in the first half or not with weight W of the eased percent.
inline int ChosenPixelWeight(const Choices& c, int width, int height, int x, int y, bool first_half,
                             int weight) {
  const int i = BandHolding(height, c.centre_y, c.cells, y);
  const int j = BandHolding(width, c.centre_x, c.cells, x);
  const int y0 = GridBandStart(height, c.centre_y, c.cells, i);
  const int x0 = GridBandStart(width, c.centre_x, c.cells, j);
  const int h = GridBandStart(height, c.centre_y, c.cells, i + 1) - y0;
  const int w = GridBandStart(width, c.centre_x, c.cells, j + 1) - x0;
  const int kind = CellKind(c.cells, i, j);
  const int w_first = first_half ? weight : 256;
  const int w_other = first_half ? 0 : weight;
  if (c.softness == 0) {
    const bool first_side = OnCellFirstHalfSide(kind, x0, y0, w, h, x, y) != c.outer_first;
    return first_side ? w_first : w_other;
  }
  const int64_t a = (2 * int64_t{y - y0} + 1) * 32768 / h;
  const int64_t b = (2 * int64_t{x - x0} + 1) * 32768 / w;
  const int64_t v = (kind == 1 || kind == 2) ? a - b : a + b - 65536;
  int64_t u = (kind == 1 || kind == 3) ? v : -v;
  if (c.outer_first) u = -u;
  // The distance to the nearest line: past half a ring the line through
  // the cell's corner is nearer than the cell's own, except towards the
  // centre from the four cells around it, where the corner is the centre
  // and no line passes. Their inner side is the first-half side, or the
  // other with the outer ring first.
  const int m = c.cells / 2;
  const bool by_centre = (i == m - 1 || i == m) && (j == m - 1 || j == m);
  const bool towards_centre = by_centre && (c.outer_first ? u < 0 : u > 0);
  if (!towards_centre) {
    if (u > 32768) u = 65536 - u;
    if (u < -32768) u = -65536 - u;
  }
  const int64_t s = c.softness;
  int64_t t = 128 * s + u;
  if (t < 0) t = 0;
  if (t > 256 * s) t = 256 * s;
  return static_cast<int>(w_other + (w_first - w_other) * t / (256 * s));
}

// The region with choices, as DrawRegion draws it without: end points on the
// progress itself, the in-between frames on the eased percent.
inline void DrawChosenRegion(uint8_t* d, const uint8_t* a, const uint8_t* b, int width, int height,
                             ptrdiff_t stride, int pixel_bytes, float progress, const Choices& c) {
  const uint32_t bits = FloatBits(progress);
  const bool show_a = (bits & 0x7FFFFFFF) == 0 || progress != progress || progress < 0.0f;
  const bool show_b = !show_a && progress >= 1.0f;
  const int eased = show_a || show_b ? 0 : EasedPercent(Percent(progress), c.easing);
  const bool first_half = eased < 50;
  const int weight = WeightB(eased);
  for (int row = 0; row < height; ++row) {
    for (int col = 0; col < width; ++col) {
      const int wb = show_a   ? 0
                     : show_b ? 256
                              : ChosenPixelWeight(c, width, height, col, row, first_half, weight);
      for (int channel = 0; channel < pixel_bytes; ++channel) {
        const ptrdiff_t at = row * stride + col * pixel_bytes + channel;
        d[at] = Blend(a[at], b[at], 256 - wb, wb);
      }
    }
  }
}

}  // namespace model
