// SPDX-License-Identifier: MIT
// CPUID decoding against the compiler's own view of the CPU: a wrong bit
// would go unnoticed on this machine and crash one without the feature.
#include <gtest/gtest.h>

#include "diamond/kernels.h"

using diamond::CpuFeaturesNamedIn;
using diamond::DetectCpuFeatures;
using diamond::kCpuAvx2;
using diamond::kCpuNeon;
using diamond::kCpuSse2;
using diamond::kCpuSsse3;

namespace {

#if defined(__GNUC__) && (defined(__i386__) || defined(__x86_64__))
TEST(CpuFeatures, AgreeWithTheCompilersDetection) {
  const uint32_t features = DetectCpuFeatures();
  EXPECT_EQ((features & kCpuSse2) != 0, __builtin_cpu_supports("sse2") != 0);
  EXPECT_EQ((features & kCpuSsse3) != 0, __builtin_cpu_supports("ssse3") != 0);
  EXPECT_EQ((features & kCpuAvx2) != 0, __builtin_cpu_supports("avx2") != 0);
}
#endif

#if DIAMOND_HAS_NEON_KERNEL
// Every AArch64 CPU has NEON; the x86 names mean nothing there.
TEST(CpuFeatures, Arm64HasNeonAndNothingElse) {
  EXPECT_EQ(DetectCpuFeatures(), kCpuNeon);
}

TEST(CpuFeatures, NamesInAUsersList) {
  struct Case {
    const char* text;
    uint32_t features;
  };
  const Case cases[] = {
      {nullptr, 0},       {"", 0},
      {"neon", kCpuNeon}, {"NEON,avx2", kCpuNeon},
      {"all", kCpuNeon},  {"sse2 ssse3 avx2", 0},
      {"neonx", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CpuFeaturesNamedIn(c.text), c.features) << (c.text ? c.text : "(null)");
  }
}
#else
TEST(CpuFeatures, NamesInAUsersList) {
  struct Case {
    const char* text;
    uint32_t features;
  };
  const Case cases[] = {
      {nullptr, 0},
      {"", 0},
      {"avx2", kCpuAvx2},
      {"AVX2,ssse3", kCpuAvx2 | kCpuSsse3},
      {" sse2  avx2 ", kCpuSse2 | kCpuAvx2},
      {"\tavx2\tSsse3", kCpuAvx2 | kCpuSsse3},
      {"all", kCpuSse2 | kCpuSsse3 | kCpuAvx2},
      {"avx512 sse", 0},
      {"avx2x", 0},
      {"verylongwordthatisnotaname,avx2", kCpuAvx2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CpuFeaturesNamedIn(c.text), c.features) << (c.text ? c.text : "(null)");
  }
}
#endif

}  // namespace
