// SPDX-License-Identifier: MIT
#pragma once

// Three frames of random bytes for the benchmarks, in one allocation, in one
// of three layouts:
// - staggered (the default): A, B and the destination start 0, 1088 and
//   2176 bytes into a page, all 64-byte aligned;
// - same page offset: all three start on a page, as page-aligned allocations
//   do; some CPUs run measurably slower then, for every kernel alike;
// - destination off: staggered, with the destination 8 bytes further, so
//   that it is aligned differently from the sources.

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "diamond_model.h"

enum class FrameLayout { kStaggered, kSamePageOffset, kDestinationOff };

inline const char* LayoutName(FrameLayout layout) {
  switch (layout) {
    case FrameLayout::kSamePageOffset:
      return "same-page-offset";
    case FrameLayout::kDestinationOff:
      return "dest-8-off";
    default:
      return "staggered";
  }
}

struct BenchFrames {
  int width, height, pixel_bytes, stride;
  std::vector<uint8_t> storage;
  uint8_t *a, *b, *dest;

  // Rows of 3-byte pixels are padded to 4 bytes as in a DIB; 4-byte pixels
  // need no padding.
  BenchFrames(int w, int h, int pixel = 3, FrameLayout layout = FrameLayout::kStaggered)
      : width(w), height(h), pixel_bytes(pixel), stride(pixel == 3 ? model::Stride(w) : w * pixel) {
    const size_t size = static_cast<size_t>(stride) * h;
    const size_t page = 4096;
    const size_t stagger = layout == FrameLayout::kSamePageOffset ? 0 : 1088;
    const size_t dest_off = layout == FrameLayout::kDestinationOff ? 8 : 0;
    // Whole pages between the frames, plus the stagger; one more page at the
    // start to align the first frame on a page.
    const size_t spacing = (size + page - 1) / page * page + page + stagger;
    storage.assign(3 * spacing + 2 * page, 0);
    const uintptr_t base = reinterpret_cast<uintptr_t>(storage.data());
    a = storage.data() + ((page - base % page) % page);
    b = a + spacing;
    dest = b + spacing + dest_off;
    Fill(a, size, 1);
    Fill(b, size, 2);
  }

  // Four random bytes a draw: the 4K frames are filled for every repetition.
  static void Fill(uint8_t* bytes, size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    for (size_t i = 0; i < size; i += 4) {
      const uint32_t value = random();
      for (size_t k = 0; k < 4 && i + k < size; ++k)
        bytes[i + k] = static_cast<uint8_t>(value >> (8 * k));
    }
  }

  size_t RowBytes() const { return static_cast<size_t>(width) * pixel_bytes; }
  int64_t RegionBytes() const { return static_cast<int64_t>(RowBytes()) * height; }
};
