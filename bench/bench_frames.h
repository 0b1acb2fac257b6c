#pragma once

// Three frames of random bytes for the benchmarks, in one allocation. By
// default each starts at a different offset within a page; frames that all
// start at the same offset (as page-aligned allocations do) run measurably
// slower on some CPUs, for every kernel alike, so that case is measured on
// its own.

#include <cstdint>
#include <random>
#include <vector>

#include "diamond_model.h"

struct BenchFrames {
  int width, height, stride;
  std::vector<uint8_t> storage;
  uint8_t *a, *b, *dest;

  enum class PageOffsets { kStaggered, kSame };

  BenchFrames(int w, int h, PageOffsets offsets = PageOffsets::kStaggered)
      : width(w), height(h), stride(model::Stride(w)) {
    const size_t size = static_cast<size_t>(stride) * h;
    // Whole pages between the frames, plus 1088 bytes when staggered: A, B
    // and the destination then start 0, 1088 and 2176 bytes into a page.
    const size_t spacing =
        (size + 4095) / 4096 * 4096 + 4096 + (offsets == PageOffsets::kStaggered ? 1088 : 0);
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
