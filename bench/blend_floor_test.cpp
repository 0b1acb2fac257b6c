// SPDX-License-Identifier: MIT
// The floor must do a whole frame's work, or the ratios over it flatter the
// paths: every byte of every row blended as the model blends it, with either
// kind of stores and any alignment of the destination, and no byte outside
// the rows written.
#include "blend_floor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "diamond_model.h"
#include "soft_floor.h"

using diamond::TransitionFrames;

namespace {

struct FloorCase {
  int width, height, pixel_bytes, stride_pad, dest_offset;
  bool stream;
};

TEST(BlendFloor, BlendsEveryByteOfEveryRowAndWritesNothingElse) {
  if (!BlendFloorRuns()) GTEST_SKIP() << "the floor needs AVX2";
  const FloorCase cases[] = {
      {8, 8, 4, 0, 0, false},   {11, 9, 3, 1, 0, false},  {11, 9, 3, 1, 8, true},
      {40, 12, 3, 0, 5, true},  {64, 10, 4, 0, 24, true}, {100, 7, 3, 3, 63, false},
      {100, 7, 3, 3, 40, true}, {333, 5, 4, 12, 1, true}, {333, 5, 4, 12, 32, false},
      {1920, 3, 3, 0, 8, true},
  };
  std::mt19937 random(5);
  for (const FloorCase& c : cases) {
    const ptrdiff_t stride = static_cast<ptrdiff_t>(c.width) * c.pixel_bytes + c.stride_pad;
    const size_t size = static_cast<size_t>(stride) * c.height;
    const size_t guard = 64;
    std::vector<uint8_t> a(size), b(size), dest(size + 2 * guard + c.dest_offset);
    for (auto* bytes : {&a, &b, &dest}) {
      for (uint8_t& v : *bytes) v = static_cast<uint8_t>(random());
    }
    std::vector<uint8_t> expected = dest;
    uint8_t* out = dest.data() + guard + c.dest_offset;
    const size_t row = static_cast<size_t>(c.width) * c.pixel_bytes;
    for (int y = 0; y < c.height; ++y) {
      for (size_t i = 0; i < row; ++i) {
        const size_t at = static_cast<size_t>(y) * stride + i;
        expected[guard + c.dest_offset + at] =
            model::Blend(a[at], b[at], 256 - kFloorWeightB, kFloorWeightB);
      }
    }
    const TransitionFrames frames{a.data(), b.data(), out,          c.width,
                                  c.height, stride,   c.pixel_bytes};
    BlendFloorRows(frames, 0, c.height, kFloorWeightB, c.stream);
    EXPECT_EQ(dest, expected) << c.width << " x " << c.height << " x " << c.pixel_bytes << " dest +"
                              << c.dest_offset << (c.stream ? " streamed" : "");
  }
}

// The soft floor too: every byte blended with its own pixel's weight, the
// weights from 0 to 256, each row whole and nothing outside the rows.
TEST(SoftBlendFloor, WeighsEveryByteOfEveryRowAndWritesNothingElse) {
  if (!BlendFloorRuns()) GTEST_SKIP() << "the floor needs AVX2";
  const FloorCase cases[] = {
      {4, 3, 4, 0, 0, false},    {6, 3, 3, 0, 1, false},      {11, 9, 3, 1, 0, false},
      {40, 12, 3, 0, 5, false},  {64, 10, 4, 0, 24, false},   {333, 5, 4, 12, 1, false},
      {1920, 3, 3, 0, 8, false}, {1024, 1040, 4, 0, 0, true},
  };
  std::mt19937 random(6);
  for (const FloorCase& c : cases) {
    const ptrdiff_t stride = static_cast<ptrdiff_t>(c.width) * c.pixel_bytes + c.stride_pad;
    const size_t size = static_cast<size_t>(stride) * c.height;
    const size_t guard = 64;
    std::vector<uint8_t> a(size), b(size), storage(size + 2 * guard + c.dest_offset + 32);
    for (auto* bytes : {&a, &b, &storage}) {
      for (uint8_t& v : *bytes) v = static_cast<uint8_t>(random());
    }
    // Streamed frames start on a 32-byte boundary, as the benchmarks' do.
    uint8_t* const base = storage.data() + (32 - reinterpret_cast<uintptr_t>(storage.data()) % 32);
    uint8_t* const out = base + guard + c.dest_offset;
    std::vector<uint8_t> expected(base, base + size + 2 * guard + c.dest_offset);
    const size_t row = static_cast<size_t>(c.width) * c.pixel_bytes;
    for (int y = 0; y < c.height; ++y) {
      for (size_t i = 0; i < row; ++i) {
        const size_t at = static_cast<size_t>(y) * stride + i;
        const int weight = SoftFloorWeight(static_cast<int32_t>(i / c.pixel_bytes), c.width);
        expected[guard + c.dest_offset + at] = model::Blend(a[at], b[at], 256 - weight, weight);
      }
    }
    const TransitionFrames frames{a.data(), b.data(), out,          c.width,
                                  c.height, stride,   c.pixel_bytes};
    ASSERT_EQ(StreamsFrame(frames), c.stream);
    SoftBlendFloor(frames);
    const std::vector<uint8_t> got(base, base + expected.size());
    EXPECT_EQ(got, expected) << c.width << " x " << c.height << " x " << c.pixel_bytes << " dest +"
                             << c.dest_offset << (c.stream ? " streamed" : "");
  }
}

}  // namespace
