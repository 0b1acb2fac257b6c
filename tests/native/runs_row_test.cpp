// SPDX-License-Identifier: MIT
// The runs kernels (a row with any number of side changes): the reference
// against the plain kernel's where both can take the row, and every tier's
// vector kernel, each way of drawing runs, against the reference.
#include "runs_row.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "diamond/kernels.h"

#if DIAMOND_HAS_X86_KERNELS
#include <xmmintrin.h>
#endif

using diamond::ChooseRowKernel;
using diamond::ChosenKernelTier;
using diamond::ChosenRunsRowKernel;
using diamond::DetectCpuFeatures;
using diamond::DiamondRow;
using diamond::DiamondRow_C;
using diamond::DiamondRunsRow;
using diamond::DiamondRunsRow_C;
using diamond::DiamondRunsRowFunction;
using diamond::kEndOfSideChanges;
using diamond::KernelTierId;
using diamond::kKernelTierCount;
using diamond::kKernelTiers;
using diamond::kRowSideChanges;
using diamond::RowKernel;
using diamond::RunsRowKernelOfTier;
using diamond::UsableRowKernels;

namespace {

void FenceStores() {
#if DIAMOND_HAS_X86_KERNELS
  _mm_sfence();
#endif
}

// The tiers this CPU runs, each with its runs kernel.
struct RunsKernel {
  const char* name;
  DiamondRunsRowFunction function;
};

std::vector<RunsKernel> RunsKernels() {
  RowKernel kernels[8];
  const size_t count = UsableRowKernels(DetectCpuFeatures(), kernels, 8);
  std::vector<RunsKernel> runs;
  for (size_t i = 0; i < count; ++i) {
    for (size_t t = 0; t < kKernelTierCount; ++t) {
      if (std::strcmp(kKernelTiers[t].name, kernels[i].name) != 0) continue;
      const DiamondRunsRowFunction function = RunsRowKernelOfTier(static_cast<KernelTierId>(t));
      EXPECT_NE(function, nullptr) << "no runs kernel for tier " << kernels[i].name;
      if (function != nullptr) runs.push_back({kernels[i].name, function});
    }
  }
  return runs;
}

// `count` changes, sorted, then the end of the list. Styles: anywhere (ties,
// 0 and the row's end included), at pixel edges as the walk makes them, or
// crowded into one stretch (many changes inside one block).
std::vector<uint32_t> RandomChanges(std::mt19937& random, size_t bytes, size_t count) {
  std::vector<uint32_t> changes(count);
  const int style = static_cast<int>(random() % 4);
  const size_t crowd_begin = random() % (bytes + 1);
  const size_t crowd_bytes = std::min<size_t>(bytes - crowd_begin, 1 + random() % 40);
  for (uint32_t& change : changes) {
    if (style == 0) {
      change = static_cast<uint32_t>(random() % (bytes + 1));
    } else if (style == 3) {
      change = static_cast<uint32_t>(crowd_begin + random() % (crowd_bytes + 1));
    } else {
      const size_t pixel = style == 1 ? 3 : 4;
      change = static_cast<uint32_t>((random() % (bytes / pixel + 1)) * pixel);
    }
  }
  std::sort(changes.begin(), changes.end());
  changes.push_back(kEndOfSideChanges);
  return changes;
}

DiamondRunsRow RandomRow(std::mt19937& random, const std::vector<uint32_t>& changes, size_t bytes) {
  DiamondRunsRow row{};
  row.bytes = bytes;
  row.side_change = changes.data();
  row.side_changes = changes.size() - 1;
  row.starts_on_first_side = (random() & 1) != 0;
  row.first_half = (random() & 1) != 0;
  row.weight_b = random() % 8 == 0 ? 0 : static_cast<int32_t>(random() % 256);
  row.stream = (random() & 1) != 0;
  row.touch_skipped = (random() & 1) != 0;
  row.read_both_sources = (random() & 1) != 0;
  return row;
}

// With at most kRowSideChanges changes a runs row is a plain row: the two
// references agree on every byte.
TEST(RunsRow, ReferenceIsThePlainReferenceWithFewChanges) {
  std::mt19937 random(41);
  for (int job = 0; job < 2000; ++job) {
    const size_t bytes = random() % 200;
    std::vector<uint8_t> a(bytes + 1), b(bytes + 1), runs_dest(bytes + 1), plain_dest(bytes + 1);
    for (auto* v : {&a, &b}) {
      for (auto& byte : *v) byte = static_cast<uint8_t>(random());
    }
    const std::vector<uint32_t> changes =
        RandomChanges(random, bytes, random() % (kRowSideChanges + 1));
    DiamondRunsRow runs = RandomRow(random, changes, bytes);
    runs.src_a = a.data();
    runs.src_b = b.data();
    runs.dest = runs_dest.data();
    DiamondRow plain{};
    plain.src_a = a.data();
    plain.src_b = b.data();
    plain.dest = plain_dest.data();
    plain.bytes = bytes;
    for (int k = 0; k < kRowSideChanges; ++k) {
      plain.side_change[k] = static_cast<size_t>(k) < runs.side_changes ? changes[k] : bytes;
    }
    plain.starts_on_first_side = runs.starts_on_first_side;
    plain.first_half = runs.first_half;
    plain.weight_b = runs.weight_b;
    DiamondRunsRow_C(runs);
    DiamondRow_C(plain);
    ASSERT_EQ(runs_dest, plain_dest) << "job " << job;
  }
}

// Every row length from 0 to 100 and some long ones, change counts from 0
// to 160 (beyond a split a cell of the largest grid), every destination
// alignment within a cache line, sources at other offsets, both halves,
// weights with 0 among them, each kind of stores and each way of drawing
// runs; guard bytes around the destination stay untouched.
TEST(RunsRow, EveryTierMatchesTheReference) {
  std::mt19937 random(42);
  constexpr size_t kGuard = 40;
  std::vector<size_t> lengths;
  for (size_t length = 0; length <= 100; ++length) lengths.push_back(length);
  for (size_t length : {127, 128, 129, 1000, 7680, 30720}) lengths.push_back(length);
  const std::vector<RunsKernel> kernels = RunsKernels();
  ASSERT_FALSE(kernels.empty());
  for (const RunsKernel& kernel : kernels) {
    for (size_t length : lengths) {
      for (size_t align = 0; align < 64; align += (length > 1000 ? 7 : 1)) {
        const size_t size = length + 2 * kGuard + 64;
        std::vector<uint8_t> a(size), b(size), expected(size);
        for (auto* bytes : {&a, &b, &expected}) {
          for (auto& v : *bytes) v = static_cast<uint8_t>(random());
        }
        std::vector<uint8_t> actual = expected;
        const size_t count = random() % 4 == 0 ? random() % 9 : random() % 161;
        const std::vector<uint32_t> changes = RandomChanges(random, length, count);
        DiamondRunsRow row = RandomRow(random, changes, length);
        row.src_a = &a[kGuard + random() % 32];
        row.src_b = &b[kGuard + random() % 32];
        row.dest = &expected[kGuard + align];
        DiamondRunsRow_C(row);
        row.dest = &actual[kGuard + align];
        kernel.function(row);
        FenceStores();
        ASSERT_EQ(actual, expected) << kernel.name << " length " << length << " align " << align
                                    << " changes " << count << " f=" << row.weight_b << " stream "
                                    << row.stream << " both " << row.read_both_sources;
      }
    }
  }
}

// The destination is source A: the first and last blocks, which overlap the
// others, must still read the sources as they were.
TEST(RunsRow, EveryTierWorksInPlaceOverSourceA) {
  std::mt19937 random(43);
  for (const RunsKernel& kernel : RunsKernels()) {
    for (size_t length : {15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 200, 1000, 4000}) {
      for (size_t align = 0; align < 64; align += 3) {
        std::vector<uint8_t> original(length + 64), b(length + 64);
        for (auto& v : original) v = static_cast<uint8_t>(random());
        for (auto& v : b) v = static_cast<uint8_t>(random());
        const std::vector<uint32_t> changes = RandomChanges(random, length, random() % 100);
        DiamondRunsRow row = RandomRow(random, changes, length);
        row.src_b = &b[align];
        std::vector<uint8_t> expected = original;
        row.src_a = &original[align];
        row.dest = &expected[align];
        DiamondRunsRow_C(row);
        std::vector<uint8_t> in_place = original;
        row.src_a = &in_place[align];
        row.dest = &in_place[align];
        kernel.function(row);
        FenceStores();
        ASSERT_EQ(in_place, expected) << kernel.name << " length " << length << " align " << align;
      }
    }
  }
}

// The runs kernel follows the row kernel's tier, whichever a mask chooses.
TEST(RunsRow, TheChosenRunsKernelIsTheChosenTiers) {
  RowKernel kernels[8];
  const size_t count = UsableRowKernels(DetectCpuFeatures(), kernels, 8);
  for (size_t i = 0; i < count; ++i) {
    ChooseRowKernel(~kernels[i].needs);
    EXPECT_STREQ(kKernelTiers[static_cast<size_t>(ChosenKernelTier())].name, kernels[i].name);
    EXPECT_EQ(ChosenRunsRowKernel(), RunsRowKernelOfTier(ChosenKernelTier()));
  }
  ChooseRowKernel(0);
}

}  // namespace
