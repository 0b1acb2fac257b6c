// SPDX-License-Identifier: MIT
// The row kernels: the reference against the rule it implements, and every
// vector kernel against the reference on the same rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "diamond/kernels.h"

#if DIAMOND_HAS_X86_KERNELS
#include <xmmintrin.h>
#endif

using diamond::ChosenRowKernel;
using diamond::DetectCpuFeatures;
using diamond::DiamondRow;
using diamond::DiamondRow_C;
using diamond::kRowSideChanges;
using diamond::RowKernel;
using diamond::UsableRowKernels;

namespace {

// Run on an emulated CPU model, the tests are told which tier that CPU must
// get: the choice made at load, with nothing masked, is the one a user with
// that CPU gets.
TEST(RowKernelChoice, IsTheFastestTierOfTheCpuModel) {
  const char* expected = std::getenv("DIAMOND_EXPECTED_TIER");
  if (expected == nullptr) GTEST_SKIP() << "not run on an emulated CPU model";
  EXPECT_STREQ(ChosenRowKernel().name, expected);
}

std::vector<RowKernel> Kernels() {
  RowKernel kernels[8];
  return std::vector<RowKernel>(kernels,
                                kernels + UsableRowKernels(DetectCpuFeatures(), kernels, 8));
}

DiamondRow RowOf(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                 std::vector<uint8_t>& dest, std::vector<size_t> changes, bool first_half,
                 int32_t weight_b) {
  DiamondRow row{};
  row.src_a = a.data();
  row.src_b = b.data();
  row.dest = dest.data();
  row.bytes = a.size();
  for (int k = 0; k < kRowSideChanges; ++k) row.side_change[k] = changes[k];
  row.starts_on_first_side = true;
  row.first_half = first_half;
  row.weight_b = weight_b;
  return row;
}

// Six bytes: the side changes at byte 2, twice at 3 (an empty run, so no
// change), and at 4; the later changes lie at the end of the row.
TEST(DiamondRow, ReferenceBlendsOneSideAndCopiesTheOther) {
  const std::vector<uint8_t> a = {10, 10, 10, 10, 10, 255};
  const std::vector<uint8_t> b = {20, 20, 20, 20, 20, 255};
  const std::vector<size_t> changes = {2, 3, 3, 4, 6, 6, 6, 6};
  std::vector<uint8_t> dest(6);
  // f = 128: (128 * 20 + 128 * 10 + 128) >> 8 = 15; 255 stays 255.
  DiamondRow_C(RowOf(a, b, dest, changes, true, 128));
  EXPECT_EQ(dest, (std::vector<uint8_t>{15, 15, 10, 10, 15, 255}));
  DiamondRow_C(RowOf(a, b, dest, changes, false, 128));
  EXPECT_EQ(dest, (std::vector<uint8_t>{20, 20, 15, 15, 20, 255}));
  // f = 250 and the extremes of the blend.
  DiamondRow_C(RowOf({0, 7, 255}, {255, 200, 255}, dest, {3, 3, 3, 3, 3, 3, 3, 3}, true, 250));
  EXPECT_EQ(dest[0], (250 * 255 + 128) >> 8);
  EXPECT_EQ(dest[1], (250 * 200 + 6 * 7 + 128) >> 8);
  EXPECT_EQ(dest[2], 255);
}

std::vector<size_t> RandomChanges(std::mt19937& random, size_t bytes) {
  std::vector<size_t> changes(kRowSideChanges);
  const int style = static_cast<int>(random() % 4);
  for (size_t& change : changes) {
    if (style == 0) {
      change = random() % (bytes + 1);  // anywhere, ties included
    } else {
      // Pixel edges, as the renderer makes them.
      const size_t pixel = style == 1 ? 3 : 4;
      change = (random() % (bytes / pixel + 1)) * pixel;
    }
  }
  std::sort(changes.begin(), changes.end());
  return changes;
}

// Every row length from 0 to 70 and some long ones, every destination
// alignment within a 64-byte cache line (streaming stores go to whole lines
// only), sources at other offsets, random side changes, both halves, weights
// from 0 to 255 (0, which some kernels treat apart, often), with and without
// streaming stores, and guard bytes around the destination that must stay
// untouched.
TEST(DiamondRow, EveryKernelMatchesTheReference) {
  std::mt19937 random(11);
  constexpr size_t kGuard = 40;
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 70; ++length) lengths.push_back(length);
  for (size_t length : {95, 96, 97, 128, 1000, 5760}) lengths.push_back(length);
  for (const RowKernel& kernel : Kernels()) {
    for (size_t length : lengths) {
      for (size_t align = 0; align < 64; ++align) {
        const size_t size = length + 2 * kGuard + 64;
        std::vector<uint8_t> a(size), b(size), expected(size);
        for (auto* bytes : {&a, &b, &expected}) {
          for (auto& v : *bytes) v = static_cast<uint8_t>(random());
        }
        std::vector<uint8_t> actual = expected;
        DiamondRow row{};
        row.src_a = &a[kGuard + random() % 32];
        row.src_b = &b[kGuard + random() % 32];
        row.bytes = length;
        const std::vector<size_t> changes = RandomChanges(random, length);
        std::copy(changes.begin(), changes.end(), row.side_change);
        row.starts_on_first_side = (random() & 1) != 0;
        row.first_half = (random() & 1) != 0;
        row.weight_b = random() % 8 == 0 ? 0 : static_cast<int32_t>(random() % 256);
        row.stream = (random() & 1) != 0;
        row.touch_skipped = (random() & 1) != 0;

        row.dest = &expected[kGuard + align];
        DiamondRow_C(row);
        row.dest = &actual[kGuard + align];
        kernel.function(row);
#if DIAMOND_HAS_X86_KERNELS
        _mm_sfence();
#endif
        ASSERT_EQ(actual, expected)
            << kernel.name << " length " << length << " align " << align << " f=" << row.weight_b;
      }
    }
  }
}

// The destination is source A: blocks that overlap must still read the
// sources as they were, with either kind of stores.
TEST(DiamondRow, EveryKernelWorksInPlaceOverSourceA) {
  std::mt19937 random(12);
  for (const RowKernel& kernel : Kernels()) {
    for (size_t length : {15, 16, 17, 24, 31, 32, 33, 47, 63, 64, 65, 100, 200, 1000}) {
      for (size_t align = 0; align < 64; align += 3) {
        std::vector<uint8_t> original(length + 64), b(length + 64);
        for (auto& v : original) v = static_cast<uint8_t>(random());
        for (auto& v : b) v = static_cast<uint8_t>(random());
        DiamondRow row{};
        row.src_b = &b[align];
        row.bytes = length;
        const std::vector<size_t> changes = RandomChanges(random, length);
        std::copy(changes.begin(), changes.end(), row.side_change);
        row.first_half = (random() & 1) != 0;
        row.weight_b = 156;
        row.stream = (random() & 1) != 0;
        row.touch_skipped = (random() & 1) != 0;

        std::vector<uint8_t> expected = original;
        row.src_a = &original[align];
        row.dest = &expected[align];
        DiamondRow_C(row);
        std::vector<uint8_t> in_place = original;
        row.src_a = &in_place[align];
        row.dest = &in_place[align];
        kernel.function(row);
#if DIAMOND_HAS_X86_KERNELS
        _mm_sfence();
#endif
        EXPECT_EQ(in_place, expected) << kernel.name << " length " << length << " align " << align;
      }
    }
  }
}

}  // namespace
