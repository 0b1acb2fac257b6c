#include "copy_row.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Every kernel against memcpy: every length from 0 to 300 (across each
// kernel's block sizes and its hand-over to memcpy) and 1100, every start
// alignment within 32 bytes, guard bytes on both sides untouched.
TEST(CopyRow, EveryKernelMatchesMemcpy) {
  CopyRowKernel kernels[8];
  const size_t count = SupportedCopyRowKernels(kernels, 8);
  std::mt19937 random(13);
  std::vector<uint8_t> src(1300), expected(1300), actual(1300);
  for (size_t k = 0; k < count; ++k) {
    for (size_t length = 0; length <= 1100; length += (length < 300 ? 1 : 800)) {
      for (size_t align = 0; align < 32; ++align) {
        for (auto& v : src) v = static_cast<uint8_t>(random());
        for (auto& v : expected) v = static_cast<uint8_t>(random());
        actual = expected;
        const size_t at = 40 + align;
        CopyRow_C(&src[at + 3], &expected[at], length);
        kernels[k].function(&src[at + 3], &actual[at], length);
        ASSERT_EQ(actual, expected)
            << kernels[k].name << " length " << length << " align " << align;
      }
    }
  }
}

}  // namespace
