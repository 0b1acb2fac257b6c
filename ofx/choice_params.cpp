// SPDX-License-Identifier: MIT
#include "choice_params.h"

#include "host_suites.h"
#include "top_down_transition.h"

namespace {

// The value functions take pointers of the parameter's own type.
template <typename... Values>
bool ValueAt(OfxParamSetHandle parameters, const char* name, OfxTime time, Values*... values) {
  OfxParamHandle param = nullptr;
  return Suites().parameter->paramGetHandle(parameters, name, &param, nullptr) == kOfxStatOK &&
         Suites().parameter->paramGetValueAtTime(param, time, values...) == kOfxStatOK;
}

}  // namespace

bool ChoicesAtTime(OfxImageEffectHandle effect, OfxTime time, TransitionChoices* choices) {
  OfxParamSetHandle parameters = nullptr;
  if (Suites().effect->getParamSet(effect, &parameters) != kOfxStatOK) return false;
  double softness = 0.0;
  int outer_first = 0;
  int rings = kMinCells;
  double centre[2] = {0.5, 0.5};
  int easing = 0;
  if (!ValueAt(parameters, DIAMOND_OFX_SOFTNESS_PARAM, time, &softness) ||
      !ValueAt(parameters, DIAMOND_OFX_OUTER_FIRST_PARAM, time, &outer_first) ||
      !ValueAt(parameters, DIAMOND_OFX_RINGS_PARAM, time, &rings) ||
      !ValueAt(parameters, DIAMOND_OFX_CENTRE_PARAM, time, &centre[0], &centre[1]) ||
      !ValueAt(parameters, DIAMOND_OFX_EASING_PARAM, time, &easing)) {
    return false;
  }
  // The pattern's first row is the picture's bottom one (OFX images are
  // y-up), as in the top-down hosts' frames drawn from their last row up, so
  // their layer turns the centre's Y from the top into the core's.
  *choices =
      PatternChoicesOfTopDownHost(softness, outer_first != 0, rings, centre[0], centre[1], easing);
  return true;
}
