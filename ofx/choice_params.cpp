// SPDX-License-Identifier: MIT
#include "choice_params.h"

#include <cstring>
#include <initializer_list>

#include "diamond_choice_schema.h"
#include "host_choices.h"
#include "host_suites.h"
#include "top_down_transition.h"

using diamond::kMinCells;
using diamond::PatternChoicesOf;
using diamond::PictureChoicesFromHostValues;
using diamond::TransitionChoices;

namespace {

// The value functions take pointers of the parameter's own type.
template <typename... Values>
bool ValueAt(OfxParamSetHandle parameters, const char* name, OfxTime time, Values*... values) {
  OfxParamHandle param = nullptr;
  return Suites().parameter->paramGetHandle(parameters, name, &param, nullptr) == kOfxStatOK &&
         Suites().parameter->paramGetValueAtTime(param, time, values...) == kOfxStatOK;
}

// The value functions take the parameter's own type, by value.
template <typename... Values>
OfxStatus SetValue(OfxParamSetHandle parameters, const char* name, Values... values) {
  OfxParamHandle param = nullptr;
  const OfxStatus found = Suites().parameter->paramGetHandle(parameters, name, &param, nullptr);
  if (found != kOfxStatOK) return found;
  return Suites().parameter->paramSetValue(param, values...);
}

// Every choice to the preset's, as one change the user can undo at once.
OfxStatus ApplyPreset(OfxParamSetHandle parameters, const choice_schema::Preset& preset) {
  Suites().parameter->paramEditBegin(parameters, DIAMOND_OFX_PRESET_PARAM);
  const OfxStatus statuses[] = {
      SetValue(parameters, DIAMOND_OFX_SOFTNESS_PARAM, preset.softness),
      SetValue(parameters, DIAMOND_OFX_OUTER_FIRST_PARAM, int(preset.outer_first)),
      SetValue(parameters, DIAMOND_OFX_RINGS_PARAM, preset.rings),
      SetValue(parameters, DIAMOND_OFX_CENTRE_PARAM, preset.centre_x, preset.centre_y),
      SetValue(parameters, DIAMOND_OFX_EASING_PARAM, preset.easing),
  };
  Suites().parameter->paramEditEnd(parameters);
  for (OfxStatus status : statuses) {
    if (status != kOfxStatOK) return kOfxStatFailed;
  }
  return kOfxStatOK;
}

bool IsChoice(const char* name) {
  for (const char* choice :
       {DIAMOND_OFX_SOFTNESS_PARAM, DIAMOND_OFX_OUTER_FIRST_PARAM, DIAMOND_OFX_RINGS_PARAM,
        DIAMOND_OFX_CENTRE_PARAM, DIAMOND_OFX_EASING_PARAM}) {
    if (std::strcmp(name, choice) == 0) return true;
  }
  return false;
}

}  // namespace

OfxStatus ParamChanged(OfxImageEffectHandle effect, OfxPropertySetHandle in_args) {
  // The plug-in's own changes (PluginEdited) and those of the host (a project
  // loading, an undo) leave the choices as they are.
  if (std::strcmp(StringProperty(in_args, kOfxPropType, 0, ""), kOfxTypeParameter) != 0 ||
      std::strcmp(StringProperty(in_args, kOfxPropChangeReason, 0, ""), kOfxChangeUserEdited) !=
          0) {
    return kOfxStatReplyDefault;
  }
  OfxParamSetHandle parameters = nullptr;
  if (Suites().effect->getParamSet(effect, &parameters) != kOfxStatOK) return kOfxStatFailed;
  const char* name = StringProperty(in_args, kOfxPropName, 0, "");
  if (IsChoice(name)) return SetValue(parameters, DIAMOND_OFX_PRESET_PARAM, 0);
  if (std::strcmp(name, DIAMOND_OFX_PRESET_PARAM) != 0) return kOfxStatReplyDefault;
  OfxParamHandle param = nullptr;
  int option = 0;
  if (Suites().parameter->paramGetHandle(parameters, name, &param, nullptr) != kOfxStatOK ||
      Suites().parameter->paramGetValue(param, &option) != kOfxStatOK) {
    return kOfxStatFailed;
  }
  // Option 0 is none: it leaves the choices as they are.
  if (option < 1 || option > choice_schema::kPresetCount) return kOfxStatOK;
  return ApplyPreset(parameters, choice_schema::kPresets[option - 1]);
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
  // The pattern's first row is the picture's bottom one (OFX images are
  // y-up), as in the top-down hosts' frames drawn from their last row up, so
  // their layer turns the centre's Y from the top into the core's.
  *choices = PatternChoicesOf(PictureChoicesFromHostValues(softness, outer_first != 0, rings,
                                                           centre[0], centre[1], easing));
  return true;
}
