// SPDX-License-Identifier: MIT
#include "choice_params.h"

#include <cmath>
#include <cstring>

#include "host_suites.h"
#include "top_down_transition.h"

namespace {

OfxParamHandle ParamNamed(OfxParamSetHandle parameters, const char* name,
                          OfxPropertySetHandle* properties = nullptr) {
  OfxParamHandle param = nullptr;
  if (Suites().parameter->paramGetHandle(parameters, name, &param, properties) != kOfxStatOK) {
    return nullptr;
  }
  return param;
}

// The value functions take pointers of the parameter's own type.
template <typename... Values>
bool ValueAt(OfxParamSetHandle parameters, const char* name, OfxTime time, Values*... values) {
  OfxParamHandle param = ParamNamed(parameters, name);
  return param != nullptr &&
         Suites().parameter->paramGetValueAtTime(param, time, values...) == kOfxStatOK;
}

bool CentreIsPosition(OfxParamSetHandle parameters) {
  OfxPropertySetHandle properties = nullptr;
  if (ParamNamed(parameters, DIAMOND_OFX_CENTRE_PARAM, &properties) == nullptr ||
      properties == nullptr) {
    return false;
  }
  const char* type = StringProperty(properties, kOfxParamPropDoubleType, 0, "");
  return std::strcmp(type, kOfxParamDoubleTypeXYAbsolute) == 0;
}

// A canonical position in normalised coordinates; a host without a project
// extent has no frame to normalise by, and the centre stays the middle.
void NormalisePosition(OfxImageEffectHandle effect, double position[2]) {
  OfxPropertySetHandle properties = nullptr;
  double extent[2] = {0.0, 0.0};
  double offset[2] = {0.0, 0.0};
  if (Suites().effect->getPropertySet(effect, &properties) != kOfxStatOK ||
      Suites().property->propGetDoubleN(properties, kOfxImageEffectPropProjectExtent, 2, extent) !=
          kOfxStatOK) {
    position[0] = position[1] = 0.5;
    return;
  }
  if (Suites().property->propGetDoubleN(properties, kOfxImageEffectPropProjectOffset, 2, offset) !=
      kOfxStatOK) {
    offset[0] = offset[1] = 0.0;
  }
  for (int axis = 0; axis < 2; ++axis) {
    position[axis] = NormalisedFraction(position[axis], offset[axis], extent[axis]);
  }
}

}  // namespace

double NormalisedFraction(double at, double origin, double extent) {
  if (!(extent > 0.0)) return 0.5;
  const double scaled = (at - origin) / extent * kCentreScale;
  const double nearest = std::nearbyint(scaled);
  return (std::fabs(scaled - nearest) < 1e-6 ? nearest : scaled) / kCentreScale;
}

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
  if (CentreIsPosition(parameters)) {
    // Normalised y runs up, as the pattern's rows do (its first row is the
    // region's bottom one).
    NormalisePosition(effect, centre);
    *choices =
        ChoicesFromHostValues(softness, outer_first != 0, rings, centre[0], centre[1], easing);
  } else {
    // Y from the top: the pattern's first row is the picture's bottom one, as
    // in the top-down hosts' frames drawn from their last row up, so their
    // layer turns it into the core's centre.
    *choices = TopDownChoicesFromHostValues(softness, outer_first != 0, rings, centre[0], centre[1],
                                            easing);
  }
  return true;
}
