// SPDX-License-Identifier: MIT
#pragma once

// The three frames of one pattern (A, B and the destination) in buffers of
// random bytes, for the tests that hold whole frames to the model: `padding`
// bytes after each row, `guard` bytes before the first row and after the
// last, and rows bottom-up (row 0 first in memory) or top-down (row 0 last,
// negative stride).

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

struct PatternBuffers {
  int width, height, pixel_bytes, padding;
  bool top_down;
  ptrdiff_t row_bytes;
  std::vector<uint8_t> a, b, dest;
  int guard;

  ptrdiff_t Stride() const { return top_down ? -row_bytes : row_bytes; }
  // Offset of pixel (x, y) of the pattern.
  ptrdiff_t At(int x, int y) const {
    const ptrdiff_t first = guard + (top_down ? row_bytes * (height - 1) : 0);
    return first + y * Stride() + ptrdiff_t{x} * pixel_bytes;
  }
};

inline PatternBuffers MakeBuffers(int width, int height, int pixel_bytes, int padding,
                                  bool top_down, std::mt19937& random, int guard = 0) {
  PatternBuffers buffers{width, height, pixel_bytes, padding, top_down, 0, {}, {}, {}, guard};
  buffers.row_bytes = ptrdiff_t{width} * pixel_bytes + padding;
  const size_t size = static_cast<size_t>(buffers.row_bytes) * height + 2 * size_t(guard);
  for (auto* frame : {&buffers.a, &buffers.b, &buffers.dest}) {
    frame->resize(size);
    for (auto& byte : *frame) byte = static_cast<uint8_t>(random());
  }
  return buffers;
}
