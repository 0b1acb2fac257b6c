#include "cell_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

double SlopeValue(CellSlope slope) {
  return std::ldexp(static_cast<double>(slope.mantissa), -slope.shift);
}

// An IEEE float division of two exactly representable integers is the one
// correctly rounded quotient; the integer rounding must match it everywhere.
TEST(RoundSlopeToSingle, MatchesFloatDivision) {
  for (int32_t rise = 1; rise <= 300; ++rise) {
    for (int32_t run = 1; run <= 300; ++run) {
      const float expected = static_cast<float>(rise) / static_cast<float>(run);
      ASSERT_EQ(SlopeValue(RoundSlopeToSingle(rise, run)), expected) << rise << "/" << run;
    }
  }
  std::mt19937 random(7);
  for (int n = 0; n < 200000; ++n) {
    const int32_t rise = static_cast<int32_t>(random() % (1u << 24)) + 1;
    const int32_t run = static_cast<int32_t>(random() % (1u << 24)) + 1;
    const float expected = static_cast<float>(rise) / static_cast<float>(run);
    ASSERT_EQ(SlopeValue(RoundSlopeToSingle(rise, run)), expected) << rise << "/" << run;
  }
}

TEST(RoundSlopeToSingle, FourteenOverTwentyIsJustBelowSevenTenths) {
  EXPECT_EQ(SlopeValue(RoundSlopeToSingle(14, 20)), static_cast<double>(0.7f));
  EXPECT_LT(SlopeValue(RoundSlopeToSingle(14, 20)), 0.7);
}

TEST(RoundSlopeToSingle, ExtremeRatios) {
  EXPECT_EQ(SlopeValue(RoundSlopeToSingle(1, 0x7FFFFFFF)), 1.0f / 2147483647.0f);
  EXPECT_EQ(SlopeValue(RoundSlopeToSingle(0x7FFFFFFF, 1)), 2147483648.0);
  EXPECT_EQ(SlopeValue(RoundSlopeToSingle(0x7FFFFFFF, 3)), static_cast<float>(0x7FFFFFFF / 3.0));
}

TEST(SlopeQuotientStepper, StepsLikeDivisionBothWays) {
  // Gentle, square, steep, and steeper than 2^24 (a divisor above 2^31).
  for (auto [rise, run] : {std::pair{14, 20},
                           {1, 1},
                           {3, 7},
                           {200, 3},
                           {1, 5000},
                           {4999, 5000},
                           {1 << 26, 3},
                           {0x7FFFFFFF, 1}}) {
    const CellSlope slope = RoundSlopeToSingle(rise, run);
    const double s = SlopeValue(slope);
    SlopeQuotientStepper up(slope, 0, +1);
    SlopeQuotientStepper down(slope, 400, -1);
    for (int n = 0; n <= 400; ++n) {
      EXPECT_EQ(up.Floor(), static_cast<int32_t>(std::floor(n / s))) << rise << "/" << run;
      EXPECT_EQ(up.Ceil(), static_cast<int32_t>(std::ceil(n / s))) << rise << "/" << run;
      EXPECT_EQ(down.Floor(), static_cast<int32_t>(std::floor((400 - n) / s)));
      EXPECT_EQ(down.Ceil(), static_cast<int32_t>(std::ceil((400 - n) / s)));
      up.Step();
      down.Step();
    }
  }
}

}  // namespace
