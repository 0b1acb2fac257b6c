/*
 * Holds the row-blend kernels to the bytes of BlendRow_C, and BlendRow_C itself to sums worked by
 * hand. The hand cases matter most, since the other two tests take that function's output as the
 * expected answer. Those two loop over the list from Kernels(), once with separate buffers and
 * once with the output written over source A. The two weights passed in a call add up to 256.
 */
#include "blend_row.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

std::vector<BlendRowKernel> Kernels() {
  BlendRowKernel kernels[8];
  const size_t count = SupportedBlendRowKernels(kernels, 8);
  return std::vector<BlendRowKernel>(kernels, kernels + count);
}

TEST(BlendRow, ReferenceIsTheRoundedWeightedMean) {
  struct Case {
    uint8_t a, b;
    int32_t weight_b;
    uint8_t expected;
  };
  // Weights are in 256ths and a half rounds up: 0 and 255 at 128 give 32640 / 256 = 127.5, so 128.
  // For 7 and 200 at 250, (250 * 200 + 6 * 7) / 256 = 195.48, so 195.
  const Case cases[] = {
      {255, 255, 0, 255}, {255, 255, 128, 255}, {255, 255, 256, 255}, {0, 255, 128, 128},
      {10, 20, 0, 10},    {10, 20, 256, 20},    {7, 200, 250, 195},   {200, 7, 5, 196},
  };
  for (const Case& c : cases) {
    uint8_t out = 0;
    BlendRow_C(&c.a, &c.b, &out, 1, 256 - c.weight_b, c.weight_b);
    EXPECT_EQ(out, c.expected) << int(c.a) << " " << int(c.b) << " f=" << c.weight_b;
  }
}

// Every kernel against the reference: every span length from 0 to 70, every
// start alignment within 32 bytes, every weight the entry produces, and
// guard bytes on both sides of the destination that must stay untouched.
TEST(BlendRow, EveryKernelMatchesReference) {
  std::mt19937 random(11);
  constexpr size_t kGuard = 40;
  std::vector<uint8_t> a(200), b(200), expected(200), actual(200);
  for (const BlendRowKernel& kernel : Kernels()) {
    // Fives up to 250, then ones, so that 256 is reached; fives alone would jump from 255 to 260.
    for (int32_t weight_b = 0; weight_b <= 256; weight_b += (weight_b < 250 ? 5 : 1)) {
      for (size_t length = 0; length <= 70; ++length) {
        for (size_t align = 0; align < 32; ++align) {
          for (auto& v : a) v = static_cast<uint8_t>(random());
          for (auto& v : b) v = static_cast<uint8_t>(random());
          for (auto& v : expected) v = static_cast<uint8_t>(random());
          // Both outputs start from the same random bytes, so comparing the whole vectors also
          // catches a write outside the span.
          actual = expected;
          const size_t at = kGuard + align;
          BlendRow_C(&a[at], &b[at], &expected[at], length, 256 - weight_b, weight_b);
          kernel.function(&a[at], &b[at], &actual[at], length, 256 - weight_b, weight_b);
          ASSERT_EQ(actual, expected)
              << kernel.name << " length " << length << " align " << align << " f=" << weight_b;
        }
      }
    }
  }
}

TEST(BlendRow, EveryKernelWorksInPlaceOverSourceA) {
  std::mt19937 random(12);
  for (const BlendRowKernel& kernel : Kernels()) {
    for (size_t length : {1, 15, 16, 17, 31, 32, 33, 100, 1000}) {
      std::vector<uint8_t> a(length), b(length);
      for (auto& v : a) v = static_cast<uint8_t>(random());
      for (auto& v : b) v = static_cast<uint8_t>(random());
      std::vector<uint8_t> expected(length);
      // The reference has to run first, because the kernel then overwrites a, its own input.
      BlendRow_C(a.data(), b.data(), expected.data(), length, 100, 156);
      kernel.function(a.data(), b.data(), a.data(), length, 100, 156);
      EXPECT_EQ(a, expected) << kernel.name << " length " << length;
    }
  }
}

}  // namespace
