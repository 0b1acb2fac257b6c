// SPDX-License-Identifier: MIT
// The list of kernel tiers against what the plug-ins do with it: the
// row-kernel table holds the tiers in the list's order, and each tier's
// DIAMONDFADE_DISABLE words choose that tier. Every test and benchmark that
// runs "each tier" sets those words, so a wrong word would run a tier twice
// and another never, with every test still passing.
#include <gtest/gtest.h>

#include <string>

#include "diamond/kernels.h"

using diamond::ChooseRowKernel;
using diamond::ChosenRowKernel;
using diamond::CpuFeaturesNamedIn;
using diamond::DetectCpuFeatures;
using diamond::KernelTier;
using diamond::kKernelTierCount;
using diamond::kKernelTiers;
using diamond::RowKernel;
using diamond::UsableRowKernels;

namespace {

// Every feature bit, so that every kernel of the build is listed.
constexpr uint32_t kEveryFeature = ~0u;

bool CpuRuns(const KernelTier& tier, uint32_t features) {
  return (tier.needs & ~features) == 0;
}

// Puts back the kernel chosen before the test chose others.
class RestoreChosenKernel {
 public:
  RestoreChosenKernel() : saved_(&ChosenRowKernel()) {}
  ~RestoreChosenKernel() {
    ChooseRowKernel(0);
    for (const KernelTier& tier : kKernelTiers) {
      if (&ChosenRowKernel() == saved_) break;
      ChooseRowKernel(CpuFeaturesNamedIn(tier.disable));
    }
    EXPECT_EQ(&ChosenRowKernel(), saved_);
  }
  RestoreChosenKernel(const RestoreChosenKernel&) = delete;
  RestoreChosenKernel& operator=(const RestoreChosenKernel&) = delete;

 private:
  const RowKernel* saved_;
};

// The build leaves out only kernels its target cannot have, which are the
// fastest ones; the x86-64 and arm64 builds have every tier of their list.
TEST(KernelTiers, RowKernelTableIsTheListInItsOrder) {
  RowKernel kernels[kKernelTierCount + 1];
  const size_t count = UsableRowKernels(kEveryFeature, kernels, kKernelTierCount + 1);
  ASSERT_GE(count, 1u);
  ASSERT_LE(count, kKernelTierCount);
#if DIAMOND_HAS_AVX2_KERNEL || DIAMOND_HAS_NEON_KERNEL
  EXPECT_EQ(count, kKernelTierCount);
#endif
  for (size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(kKernelTiers[i].name);
    EXPECT_STREQ(kernels[i].name, kKernelTiers[i].name);
    EXPECT_EQ(kernels[i].needs, kKernelTiers[i].needs);
  }
}

// Whatever this CPU has: a tier's words keep that tier and turn off every
// faster one.
TEST(KernelTiers, DisableWordsTurnOffEveryFasterTierOnly) {
  for (size_t i = 0; i < kKernelTierCount; ++i) {
    const KernelTier& tier = kKernelTiers[i];
    SCOPED_TRACE(std::string(tier.name) + " with \"" + tier.disable + "\"");
    const uint32_t disabled = CpuFeaturesNamedIn(tier.disable);
    EXPECT_EQ(disabled & tier.needs, 0u);
    for (size_t j = i + 1; j < kKernelTierCount; ++j) {
      EXPECT_NE(disabled & kKernelTiers[j].needs, 0u) << kKernelTiers[j].name << " stays on";
    }
  }
}

// What each word a user may give turns off, whatever this CPU has: every
// tier that needs a named instruction set, and only those.
TEST(KernelTiers, EachWordSkipsTheTiersThatNeedIt) {
  struct Case {
    const char* disable;
    std::string skipped;  // tier names, slowest first
  };
  const Case cases[] = {
#if DIAMOND_HAS_NEON_KERNEL
    {"", ""},
    {"avx2 ssse3 sse2", ""},
    {"neon", "NEON"},
    {"all", "NEON"},
#else
    {"", ""},
    {"avx2", "AVX2"},
    {"ssse3", "SSSE3 AVX2"},
    {"avx2,ssse3", "SSSE3 AVX2"},
    {"sse2", "SSE2 SSSE3 AVX2"},
    {"all", "SSE2 SSSE3 AVX2"},
#endif
  };
  for (const Case& c : cases) {
    const uint32_t disabled = CpuFeaturesNamedIn(c.disable);
    std::string skipped;
    for (const KernelTier& tier : kKernelTiers) {
      if ((tier.needs & disabled) != 0)
        skipped += (skipped.empty() ? "" : " ") + std::string(tier.name);
    }
    EXPECT_EQ(skipped, c.skipped) << "DIAMONDFADE_DISABLE=\"" << c.disable << "\"";
  }
}

// Through the plug-ins' own switch on this CPU: a tier it has is chosen by
// its words; for a tier it lacks, the words give the fastest tier below it,
// which is what the tests that run every tier rely on anywhere.
TEST(KernelTiers, DisableWordsChooseTheirTier) {
  const RestoreChosenKernel restore;
  const uint32_t features = DetectCpuFeatures();
  RowKernel kernels[kKernelTierCount];
  const size_t built = UsableRowKernels(kEveryFeature, kernels, kKernelTierCount);
  const char* expected = kKernelTiers[0].name;
  for (size_t i = 0; i < built; ++i) {
    const KernelTier& tier = kKernelTiers[i];
    if (CpuRuns(tier, features)) expected = tier.name;
    SCOPED_TRACE(std::string(tier.name) + " with \"" + tier.disable + "\"");
    ChooseRowKernel(CpuFeaturesNamedIn(tier.disable));
    EXPECT_STREQ(ChosenRowKernel().name, expected);
  }
}

}  // namespace
