// SPDX-License-Identifier: MIT
// The soft kernels: the weighted blend's reference against its rule, and
// every tier of the weighted blend and of the ramp's weights against the
// references, over every short length, every destination alignment in a
// cache line, each pixel size, in place, and seeded random ramps.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "diamond/kernels.h"
#include "soft_row.h"

#if DIAMOND_HAS_X86_KERNELS
#include <xmmintrin.h>
#endif

namespace {

using diamond::DetectCpuFeatures;
using diamond::RampFrame;
using diamond::RampRun;
using diamond::RampWeights_C;
using diamond::UsableWeightedKernels;
using diamond::WeightedKernel;
using diamond::WeightedRow;
using diamond::WeightedRow_C;

std::vector<WeightedKernel> Kernels() {
  WeightedKernel kernels[8];
  return std::vector<WeightedKernel>(
      kernels, kernels + UsableWeightedKernels(DetectCpuFeatures(), kernels, 8));
}

void FenceStores() {
#if DIAMOND_HAS_X86_KERNELS
  _mm_sfence();
#endif
}

// Weight 0 is A, 256 is B, and between them the rounded blend.
TEST(WeightedRow, ReferenceBlendsEachPixelByItsWeight) {
  const std::vector<uint8_t> a = {10, 20, 10, 20, 0, 255, 7, 7};
  const std::vector<uint8_t> b = {200, 100, 200, 100, 255, 0, 200, 200};
  const std::vector<uint16_t> weights = {0, 256, 128, 1};
  std::vector<uint8_t> dest(8);
  WeightedRow_C(WeightedRow{a.data(), b.data(), dest.data(), weights.data(), 4, 2, false});
  EXPECT_EQ(dest,
            (std::vector<uint8_t>{10, 20, 200, 100, (128 * 255 + 128) >> 8, (128 * 255 + 128) >> 8,
                                  (200 + 255 * 7 + 128) >> 8, (200 + 255 * 7 + 128) >> 8}));
}

// Weights as a ramp makes them: runs at 0 and 256, steps, and noise.
std::vector<uint16_t> RandomWeights(std::mt19937& random, size_t count) {
  std::vector<uint16_t> weights(count);
  uint16_t run = 0;
  for (uint16_t& w : weights) {
    const int style = static_cast<int>(random() % 8);
    if (style == 0) run = static_cast<uint16_t>(random() % 2 * 256);
    w = style < 3 ? run : static_cast<uint16_t>(random() % 257);
  }
  return weights;
}

TEST(WeightedRow, EveryTierMatchesTheReference) {
  std::mt19937 random(41);
  constexpr size_t kGuard = 40;
  std::vector<int32_t> lengths;
  for (int32_t length = 0; length <= 40; ++length) lengths.push_back(length);
  for (int32_t length : {63, 64, 65, 127, 300, 1024, 1500}) lengths.push_back(length);
  for (const WeightedKernel& kernel : Kernels()) {
    for (int32_t pixel_bytes : {4, 3, 1}) {
      for (int32_t pixels : lengths) {
        for (size_t align = 0; align < 64; ++align) {
          const size_t bytes = static_cast<size_t>(pixels) * pixel_bytes;
          const size_t size = bytes + 2 * kGuard + 64;
          std::vector<uint8_t> a(size), b(size), expected(size);
          for (auto* frame : {&a, &b, &expected}) {
            for (auto& v : *frame) v = static_cast<uint8_t>(random());
          }
          std::vector<uint8_t> actual = expected;
          const std::vector<uint16_t> weights = RandomWeights(random, pixels);
          WeightedRow row{&a[kGuard + random() % 32],
                          &b[kGuard + random() % 32],
                          nullptr,
                          weights.data(),
                          pixels,
                          pixel_bytes,
                          (random() & 1) != 0};
          row.dest = &expected[kGuard + align];
          WeightedRow_C(row);
          row.dest = &actual[kGuard + align];
          kernel.weighted_row(row);
          FenceStores();
          ASSERT_EQ(actual, expected) << kernel.name << " pixels " << pixels << " of "
                                      << pixel_bytes << " bytes, align " << align;
        }
      }
    }
  }
}

// The destination is source A: the blocks that overlap must still read A
// as it was.
TEST(WeightedRow, EveryTierWorksInPlaceOverSourceA) {
  std::mt19937 random(42);
  for (const WeightedKernel& kernel : Kernels()) {
    for (int32_t pixels : {4, 7, 8, 9, 15, 16, 17, 33, 100, 1000}) {
      for (size_t align = 0; align < 64; align += 3) {
        const size_t size = static_cast<size_t>(pixels) * 4 + 64;
        std::vector<uint8_t> original(size), b(size);
        for (auto& v : original) v = static_cast<uint8_t>(random());
        for (auto& v : b) v = static_cast<uint8_t>(random());
        const std::vector<uint16_t> weights = RandomWeights(random, pixels);
        std::vector<uint8_t> expected = original;
        WeightedRow row{&original[align], &b[align], &expected[align],   weights.data(),
                        pixels,           4,         (random() & 1) != 0};
        WeightedRow_C(row);
        std::vector<uint8_t> in_place = original;
        row.src_a = &in_place[align];
        row.dest = &in_place[align];
        kernel.weighted_row(row);
        FenceStores();
        EXPECT_EQ(in_place, expected) << kernel.name << " pixels " << pixels << " align " << align;
      }
    }
  }
}

// Seeded random ramps of every softness, side weights and cell (from one
// pixel to 2^24 wide): each tier's weights are the reference's, for every
// start and count inside the cell, the weights after the count untouched.
TEST(RampWeights, EveryTierMatchesTheReference) {
  std::mt19937 random(43);
  auto uniform = [&](int64_t low, int64_t high) {
    return static_cast<int32_t>(std::uniform_int_distribution<int64_t>(low, high)(random));
  };
  for (const WeightedKernel& kernel : Kernels()) {
    for (int job = 0; job < 3000; ++job) {
      const int32_t softness = job % 7 == 0 ? 256 : uniform(1, 256);
      RampFrame frame{128 * softness, 256 * softness, 0, 0};
      frame.rise = job % 11 == 0 ? 256 * (job % 2) : uniform(0, 256);
      frame.other_weight = uniform(0, 256 - frame.rise);
      RampRun run{};
      run.cell_width = job % 5 == 0 ? uniform(1, 9) : uniform(1, job % 13 == 0 ? 1 << 24 : 5000);
      run.first_offset = uniform(0, run.cell_width - 1);
      run.step_quotient = 65536 / run.cell_width;
      run.step_remainder = 65536 % run.cell_width;
      // A run stays inside its cell.
      const int32_t room = run.cell_width - run.first_offset;
      // As the walk's cells give them: u runs from c towards the other
      // side of 0, and stays within a ring of it.
      run.direction = uniform(0, 1) == 1 ? 1 : -1;
      run.c = -run.direction * uniform(0, 65535);
      run.centre_side = uniform(-1, 1);
      const int32_t from = uniform(0, std::min(room, 20));
      const int32_t count = uniform(0, std::min(room - from, 70));
      std::vector<uint16_t> expected(count + 16, 0xABCD);
      std::vector<uint16_t> actual = expected;
      RampWeights_C(frame, run, from, count, expected.data());
      kernel.ramp_weights(frame, run, from, count, actual.data());
      ASSERT_EQ(actual, expected) << kernel.name << " job " << job << " softness " << softness
                                  << " cell " << run.cell_width << " offset " << run.first_offset
                                  << " c " << run.c << " direction " << run.direction;
    }
  }
}

}  // namespace
