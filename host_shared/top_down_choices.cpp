// SPDX-License-Identifier: MIT
// The top-down hosts' choices, apart from the drawing: an adapter that takes
// a picture-order centre but draws by other means (the OpenFX plug-in, which
// must not link the drawing's C++ runtime) links this alone.
#include "top_down_transition.h"

TransitionChoices ChoicesOfTopDownPicture(const TransitionChoices& picture_choices) {
  TransitionChoices choices = picture_choices;
  choices.centre_y = kCentreScale - picture_choices.centre_y;
  return choices;
}

TransitionChoices PatternChoicesOfTopDownHost(double softness, bool outer_first, double cells,
                                              double centre_x, double picture_centre_y,
                                              int32_t easing) {
  return ChoicesOfTopDownPicture(
      ChoicesFromHostValues(softness, outer_first, cells, centre_x, picture_centre_y, easing));
}
