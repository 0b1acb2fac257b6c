// SPDX-License-Identifier: MIT
// The choices' ranges, the grid they lay out and the eased progress: all in
// integers, decided once per frame.
#include "cell_geometry.h"
#include "diamond/choices.h"
#include "diamond_pattern.h"

namespace diamond {

namespace {

// Along every row band, prefix and suffix cells alternate at any number of
// cells, as the 8-bit row code relies on (see RowBandsAlternate).
constexpr bool ChosenRowBandsAlternate(int32_t cells) {
  for (int32_t i = 0; i < cells; ++i) {
    for (int32_t j = 1; j < cells; ++j) {
      if (FirstHalfIsPrefix(CellKind(i, j, cells)) ==
          FirstHalfIsPrefix(CellKind(i, j - 1, cells))) {
        return false;
      }
    }
  }
  return true;
}
static_assert(ChosenRowBandsAlternate(kMinCells) && ChosenRowBandsAlternate(10) &&
                  ChosenRowBandsAlternate(kMaxCells),
              "cells alternate along each row band at every count");

}  // namespace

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

FrameBlend detail::BlendOfEasedProgress(uint32_t progress_bits, TransitionEasing easing) {
  const FrameBlend blend = BlendOfLinearProgress(progress_bits);
  if (blend.content != FrameContent::kDiamonds) return blend;
  const int32_t eased = EasedPercent(ProgressPercent(progress_bits), easing);
  return FrameBlend{blend.content, eased < 50, WeightOfB(eased)};
}

// Both values are weights of B. In the first half one side fades while the other stays at 0; in
// the second that first side is held at full weight and the other fades.
SideWeights SideWeightsOfBlend(const FrameBlend& blend) {
  if (blend.first_half) return SideWeights{blend.weight_b, 0};
  return SideWeights{kFullWeight, blend.weight_b};
}

}  // namespace diamond
