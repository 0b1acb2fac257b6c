#pragma once

// Three frames of random bytes for the benchmarks, in one allocation but each
// starting at a different offset within a page, as a host's separately
// allocated frames would: equal page offsets would make every load alias the
// stores of the row before and measure the cache, not the code.

#include <cstdint>
#include <random>
#include <vector>

#include "diamond_model.h"

struct BenchFrames {
  int width, height, stride;
  std::vector<uint8_t> storage;
  uint8_t *a, *b, *dest;

  BenchFrames(int w, int h) : width(w), height(h), stride(model::Stride(w)) {
    const size_t size = static_cast<size_t>(stride) * h;
    // Whole pages between the frames plus 1088 bytes: A, B and the
    // destination start 0, 1088 and 2176 bytes into a page.
    const size_t spacing = (size + 4095) / 4096 * 4096 + 4096 + 1088;
    storage.assign(3 * spacing, 0);
    a = storage.data();
    b = a + spacing;
    dest = b + spacing;
    std::mt19937 random(1);
    for (size_t i = 0; i < size; ++i) a[i] = static_cast<uint8_t>(random());
    for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(random());
  }

  int64_t RegionBytes() const { return int64_t{width} * 3 * height; }
};
