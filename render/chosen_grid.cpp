// SPDX-License-Identifier: MIT
// The choices' values, the grid they lay out and the eased progress: all in
// integers, decided once per frame.
#include <cmath>

#include "cell_geometry.h"
#include "diamond/choices.h"
#include "diamond_pattern.h"

namespace {

// Compares every cell, row by row, with the fixed table, so a change to either that breaks their
// agreement at 8 cells stops the build.
constexpr bool KindsAtEightCellsArePattern() {
  for (int32_t i = 0; i < 8; ++i) {
    for (int32_t j = 0; j < 8; ++j) {
      if (ChosenCellKind(8, i, j) != DiamondPattern[8 * i + j]) return false;
    }
  }
  return true;
}
static_assert(KindsAtEightCellsArePattern(), "the grid of 8 cells is the pattern without choices");

// Along every row band, prefix and suffix cells alternate at any number of
// cells, as the 8-bit row code relies on (see RowBandsAlternate).
constexpr bool ChosenRowBandsAlternate(int32_t cells) {
  for (int32_t i = 0; i < cells; ++i) {
    for (int32_t j = 1; j < cells; ++j) {
      // Starting at column 1 lets each cell be compared with its left neighbour; two equal
      // neighbours are enough to fail.
      if (FirstHalfIsPrefix(ChosenCellKind(cells, i, j)) ==
          FirstHalfIsPrefix(ChosenCellKind(cells, i, j - 1))) {
        return false;
      }
    }
  }
  return true;
}
static_assert(ChosenRowBandsAlternate(kMinCells) && ChosenRowBandsAlternate(10) &&
                  ChosenRowBandsAlternate(kMaxCells),
              "cells alternate along each row band at every count");

// A host's fraction (0 to 1) as an integer of `scale`ths, truncated and
// clamped to 0..scale; NaN gives `fallback`. Multiplying by a power of two is
// exact and the comparison happens before the cast, so no rounding mode
// matters and no cast overflows.
int32_t ScaledFraction(double fraction, int32_t scale, int32_t fallback) {
  if (std::isnan(fraction)) return fallback;
  const double scaled = fraction * scale;
  if (scaled <= 0) return 0;
  if (scaled >= scale) return scale;
  return static_cast<int32_t>(scaled);
}

// Halving, flooring and doubling rounds down to an even count: between the limits, 11.9 gives
// 5.95, then 5, then 10. NaN and values outside the limits return earlier, so the cast only sees a
// number in range.
int32_t EvenCells(double cells) {
  if (std::isnan(cells)) return kMinCells;
  if (cells <= kMinCells) return kMinCells;
  if (cells >= kMaxCells) return kMaxCells;
  return 2 * static_cast<int32_t>(std::floor(cells / 2));
}

}  // namespace

// RenderChosenTransitionWindow uses this to pick the renderer without choices, so a new field must
// be compared here too or its value would be ignored there.
bool ChoicesAreDefault(const TransitionChoices& choices) {
  const TransitionChoices defaults;
  return choices.softness == defaults.softness && choices.outer_first == defaults.outer_first &&
         choices.cells == defaults.cells && choices.centre_x == defaults.centre_x &&
         choices.centre_y == defaults.centre_y && choices.easing == defaults.easing;
}

// The count of cells must be even because ChosenBandStart puts half of the bands on each side of
// the centre. The easing is compared as an integer, which also refuses a value cast from outside
// the enumeration.
bool ChoicesAreValid(const TransitionChoices& choices) {
  const auto in_range = [](int32_t value, int32_t low, int32_t high) {
    return value >= low && value <= high;
  };
  return in_range(choices.softness, 0, kMaxSoftness) &&
         in_range(choices.cells, kMinCells, kMaxCells) && choices.cells % 2 == 0 &&
         in_range(choices.centre_x, 0, kCentreScale) &&
         in_range(choices.centre_y, 0, kCentreScale) &&
         in_range(static_cast<int32_t>(choices.easing),
                  static_cast<int32_t>(TransitionEasing::kLinear),
                  static_cast<int32_t>(TransitionEasing::kInOut));
}

TransitionChoices ChoicesFromHostValues(double softness, bool outer_first, double cells,
                                        double centre_x, double centre_y, int32_t easing) {
  const TransitionChoices defaults;
  TransitionChoices choices;
  choices.softness = ScaledFraction(softness, kMaxSoftness, defaults.softness);
  choices.outer_first = outer_first;
  choices.cells = EvenCells(cells);
  choices.centre_x = ScaledFraction(centre_x, kCentreScale, defaults.centre_x);
  choices.centre_y = ScaledFraction(centre_y, kCentreScale, defaults.centre_y);
  // The range is checked before the cast, so an unknown number becomes the default easing.
  const bool known_easing = easing >= static_cast<int32_t>(TransitionEasing::kLinear) &&
                            easing <= static_cast<int32_t>(TransitionEasing::kInOut);
  choices.easing = known_easing ? static_cast<TransitionEasing>(easing) : defaults.easing;
  return choices;
}

// The first half of the bands shares the space before the centre equally and the other half shares
// the rest. With extent 800, 8 cells and the centre at a quarter of kCentreScale, bands 2, 4, 6
// and 8 start at 100, 200, 500 and 800.
int32_t ChosenBandStart(int32_t extent, int32_t centre, int32_t cells, int32_t band) {
  const int64_t m = cells / 2;
  const int64_t k = band;
  const int64_t q = centre;
  // Both formulas give q * m at the middle band, so the halves meet without a gap; at band ==
  // cells the sum is kCentreScale * m, which yields exactly the extent.
  const int64_t at = k <= m ? q * k : q * m + (kCentreScale - q) * (k - m);
  return static_cast<int32_t>(int64_t{extent} * at / (kCentreScale * m));
}

// Expects 0 to 100 and keeps both ends fixed in every mode. The result is rounded down throughout.
int32_t EasedPercent(int32_t percent, TransitionEasing easing) {
  const int32_t p = percent;
  const int32_t rest = 100 - p;
  switch (easing) {
    case TransitionEasing::kIn:
      return p * p / 100;
    case TransitionEasing::kOut:
      // Adding 99 rounds the subtracted part up, which rounds the result down: 45 leaves 55, 3025
      // becomes 31, and the result is 69.
      return 100 - (rest * rest + 99) / 100;
    case TransitionEasing::kInOut:
      // The two branches join at the middle without going backwards: 49 gives 48, 50 gives 50 and
      // 51 gives 51.
      return p < 50 ? p * p / 50 : 100 - (rest * rest + 49) / 50;
    case TransitionEasing::kLinear:
      break;
  }
  return p;
}

FrameBlend ChosenFrameBlend(uint32_t progress_bits, const TransitionChoices& choices) {
  const FrameBlend blend = BlendOfProgress(progress_bits);
  // Only diamond frames are eased; other content is decided by the raw progress and returned
  // unchanged.
  if (blend.content != FrameContent::kDiamonds) return blend;
  const int32_t eased = EasedPercent(ProgressPercent(progress_bits), choices.easing);
  // The halves switch on the eased value, not the raw one: with kIn, 70 percent eases to 49 and
  // stays in the first half, while 71 eases to 50 and starts the second.
  return FrameBlend{blend.content, eased < 50, WeightOfB(eased)};
}

// Both values are weights of B. In the first half one side fades while the other stays at 0; in
// the second that first side is held at full weight and the other fades.
SideWeights SideWeightsOfBlend(const FrameBlend& blend) {
  if (blend.first_half) return SideWeights{blend.weight_b, 0};
  return SideWeights{kFullWeight, blend.weight_b};
}
