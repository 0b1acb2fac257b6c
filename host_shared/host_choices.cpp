// SPDX-License-Identifier: MIT
// The choices' host values as integers. Apart from the drawing, so that an
// adapter that draws by other means (the OBS shader) links this alone.
#include "host_choices.h"

#include <cmath>

namespace diamond {

namespace {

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

int32_t EvenCells(double cells) {
  if (std::isnan(cells)) return kMinCells;
  if (cells <= kMinCells) return kMinCells;
  if (cells >= kMaxCells) return kMaxCells;
  return 2 * static_cast<int32_t>(std::floor(cells / 2));
}

}  // namespace

PictureChoices PictureChoicesFromHostValues(double softness, bool outer_first, double cells,
                                            double centre_x, double centre_y_from_top,
                                            int32_t easing) {
  const PictureChoices defaults;
  PictureChoices choices;
  choices.softness = ScaledFraction(softness, kMaxSoftness, defaults.softness);
  choices.outer_first = outer_first;
  choices.cells = EvenCells(cells);
  choices.centre_x = ScaledFraction(centre_x, kCentreScale, defaults.centre_x);
  choices.centre_y_from_top =
      ScaledFraction(centre_y_from_top, kCentreScale, defaults.centre_y_from_top);
  const bool known_easing = easing >= static_cast<int32_t>(TransitionEasing::kLinear) &&
                            easing <= static_cast<int32_t>(TransitionEasing::kInOut);
  choices.easing = known_easing ? static_cast<TransitionEasing>(easing) : defaults.easing;
  return choices;
}

TransitionChoices PatternChoicesOf(const PictureChoices& picture) {
  TransitionChoices choices;
  choices.softness = picture.softness;
  choices.outer_first = picture.outer_first;
  choices.cells = picture.cells;
  choices.centre_x = picture.centre_x;
  choices.centre_y = kCentreScale - picture.centre_y_from_top;
  choices.easing = picture.easing;
  return choices;
}

}  // namespace diamond
