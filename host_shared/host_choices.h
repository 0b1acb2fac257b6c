// SPDX-License-Identifier: MIT
#pragma once

// The hosts' values of the choices, as the renderer's integers. Hosts hand
// doubles (fractions, a count) and count a picture's rows from the top; the
// renderer takes integers in the pattern's own row order. Every double ->
// integer rule of the choices is here, beside the progress's
// (progress_bits.h), so that every product turns the same value into the
// same frame.

#include <cstdint>

#include "diamond/transition.h"

namespace diamond {

// The choices of a picture: as TransitionChoices, but the centre's Y counts
// from the picture's top (0 = the top row, kCentreScale = the bottom), as
// every host shows it. A type of its own, so that a picture's centre never
// reaches the renderer unturned: PatternChoicesOf turns it.
struct PictureChoices {
  int32_t softness = 0;
  bool outer_first = false;
  int32_t cells = kMinCells;
  int32_t centre_x = kCentreScale / 2;
  int32_t centre_y_from_top = kCentreScale / 2;
  TransitionEasing easing = TransitionEasing::kLinear;
};

// The choices from a host's values: softness and the centre as fractions
// (0 to 1, the centre's Y from the top), cells as a count (made even,
// rounding down), easing as its enum value. Out-of-range values are
// clamped; NaN and unknown easings give the default. Always valid choices.
PictureChoices PictureChoicesFromHostValues(double softness, bool outer_first, double cells,
                                            double centre_x, double centre_y_from_top,
                                            int32_t easing);

// The renderer's choices for a picture drawn as the DLL draws one: the
// pattern's row 0 is the picture's bottom row (a bottom-up frame; a top-down
// one is handed over from its last row up), so the centre's Y turns over.
TransitionChoices PatternChoicesOf(const PictureChoices& picture);

}  // namespace diamond
