// SPDX-License-Identifier: MIT
// The floor must do a whole frame's work, or the ratios over it flatter the
// paths: every byte of every row blended as the model blends it, with either
// kind of stores and any alignment of the destination, and no byte outside
// the rows written.
#include "blend_floor.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "depth_model.h"
#include "diamond_model.h"

using diamond::SampleBytes;
using diamond::SampleType;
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

// The 16-bit and float floors: every sample of every row blended by its
// depth's rule (the model's), on rows whose destination starts on a sample,
// as a host's do; floats of any bits, NaNs and infinities among them.
TEST(BlendFloor, WiderSamplesBlendEverySampleByTheirDepthsRule) {
  if (!BlendFloorRuns()) GTEST_SKIP() << "the floor needs AVX2";
  struct DepthCase {
    SampleType sample;
    int width, height, channels, stride_pad, dest_offset;
    bool stream;
  };
  const DepthCase cases[] = {
      {SampleType::kShort, 8, 8, 4, 0, 0, false},   {SampleType::kShort, 11, 9, 3, 2, 6, true},
      {SampleType::kShort, 333, 5, 4, 8, 34, true}, {SampleType::kFloat, 8, 8, 4, 0, 0, false},
      {SampleType::kFloat, 11, 9, 3, 4, 12, true},  {SampleType::kFloat, 333, 5, 4, 0, 36, false},
      {SampleType::kFloat, 1920, 3, 4, 0, 4, true},
  };
  std::mt19937 random(6);
  for (const DepthCase& c : cases) {
    const int sample_bytes = SampleBytes(c.sample);
    const int pixel_bytes = c.channels * sample_bytes;
    const ptrdiff_t stride = static_cast<ptrdiff_t>(c.width) * pixel_bytes + c.stride_pad;
    const size_t size = static_cast<size_t>(stride) * c.height;
    const size_t guard = 64;
    std::vector<uint8_t> a(size), b(size), dest(size + 2 * guard + c.dest_offset);
    for (auto* bytes : {&a, &b, &dest}) {
      for (uint8_t& v : *bytes) v = static_cast<uint8_t>(random());
    }
    std::vector<uint8_t> expected = dest;
    const size_t row = static_cast<size_t>(c.width) * pixel_bytes;
    for (int y = 0; y < c.height; ++y) {
      for (size_t i = 0; i < row; i += size_t(sample_bytes)) {
        const size_t at = static_cast<size_t>(y) * stride + i;
        uint8_t* out = &expected[guard + c.dest_offset + at];
        if (c.sample == SampleType::kShort) {
          uint16_t sa, sb;
          std::memcpy(&sa, &a[at], 2);
          std::memcpy(&sb, &b[at], 2);
          const uint16_t blend = model::BlendShort(sa, sb, kFloorWeightB);
          std::memcpy(out, &blend, 2);
        } else {
          float sa, sb;
          std::memcpy(&sa, &a[at], 4);
          std::memcpy(&sb, &b[at], 4);
          const float blend = model::BlendFloat(sa, sb, kFloorWeightB);
          std::memcpy(out, &blend, 4);
        }
      }
    }
    const TransitionFrames frames{a.data(),    b.data(), dest.data() + guard + c.dest_offset,
                                  c.width,     c.height, stride,
                                  pixel_bytes, c.sample};
    BlendFloorRows(frames, 0, c.height, kFloorWeightB, c.stream);
    EXPECT_TRUE(dest == expected) << (c.sample == SampleType::kShort ? "16-bit " : "float ")
                                  << c.width << " x " << c.height << " dest +" << c.dest_offset
                                  << (c.stream ? " streamed" : "");
  }
}

// The soft floor too: every byte blended with its own pixel's weight (the
// floor's ramp up from 0 to 256 and down again, 514 pixels a period), each
// row whole and nothing outside the rows; 4-byte pixels, as it takes them.
TEST(SoftBlendFloor, WeighsEveryByteOfEveryRowAndWritesNothingElse) {
  if (!BlendFloorRuns()) GTEST_SKIP() << "the floor needs AVX2";
  const FloorCase cases[] = {
      {4, 3, 4, 0, 0, false},    {11, 9, 4, 4, 0, false},   {64, 10, 4, 0, 24, false},
      {333, 5, 4, 12, 1, false}, {1920, 3, 4, 0, 8, false}, {1024, 1040, 4, 0, 0, true},
  };
  std::mt19937 random(6);
  for (const FloorCase& c : cases) {
    const ptrdiff_t stride = static_cast<ptrdiff_t>(c.width) * c.pixel_bytes + c.stride_pad;
    const size_t size = static_cast<size_t>(stride) * c.height;
    const size_t guard = 64;
    std::vector<uint8_t> a(size), b(size), storage(size + 2 * guard + c.dest_offset + 64);
    for (auto* bytes : {&a, &b, &storage}) {
      for (uint8_t& v : *bytes) v = static_cast<uint8_t>(random());
    }
    // Streamed frames start on a cache line, as the benchmarks' do.
    uint8_t* const base = storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64);
    uint8_t* const out = base + guard + c.dest_offset;
    std::vector<uint8_t> expected(base, base + size + 2 * guard + c.dest_offset);
    const size_t row = static_cast<size_t>(c.width) * c.pixel_bytes;
    for (int y = 0; y < c.height; ++y) {
      for (size_t i = 0; i < row; ++i) {
        const size_t at = static_cast<size_t>(y) * stride + i;
        const int phase = static_cast<int>(i / c.pixel_bytes % 514);
        const int weight = phase <= 256 ? phase : 513 - phase;
        expected[guard + c.dest_offset + at] = model::Blend(a[at], b[at], 256 - weight, weight);
      }
    }
    const TransitionFrames frames{a.data(), b.data(), out,          c.width,
                                  c.height, stride,   c.pixel_bytes};
    ASSERT_EQ(diamond::StreamsFrame(frames), c.stream);
    SoftBlendFloor(frames);
    const std::vector<uint8_t> got(base, base + expected.size());
    EXPECT_EQ(got, expected) << c.width << " x " << c.height << " x " << c.pixel_bytes << " dest +"
                             << c.dest_offset << (c.stream ? " streamed" : "");
  }
}

}  // namespace
