// SPDX-License-Identifier: MIT
// What the plug-in tells the host about itself: contexts, depths, clips and
// the progress parameter and the transition's choices.
#include <cstring>

#include "choice_params.h"
#include "diamond_choice_schema.h"
#include "diamond_version.h"
#include "host_suites.h"
#include "plugin_actions.h"

using diamond::TransitionEasing;

namespace {

namespace schema = choice_schema;

constexpr const char* kContexts[] = {kOfxImageEffectContextTransition,
                                     kOfxImageEffectContextGeneral};
constexpr const char* kDepths[] = {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthFloat};
constexpr const char* kComponents[] = {kOfxImageComponentRGBA, kOfxImageComponentRGB};
constexpr const char* kClips[] = {kOfxImageEffectTransitionSourceFromClipName,
                                  kOfxImageEffectTransitionSourceToClipName,
                                  kOfxImageEffectOutputClipName};

template <size_t N>
OfxStatus SetStrings(OfxPropertySetHandle properties, const char* name,
                     const char* const (&values)[N]) {
  return Suites().property->propSetStringN(properties, name, int(N), values);
}

OfxStatus SetString(OfxPropertySetHandle properties, const char* name, const char* value) {
  return Suites().property->propSetString(properties, name, 0, value);
}

OfxStatus SetInt(OfxPropertySetHandle properties, const char* name, int value) {
  return Suites().property->propSetInt(properties, name, 0, value);
}

OfxStatus SetDouble(OfxPropertySetHandle properties, const char* name, double value) {
  return Suites().property->propSetDouble(properties, name, 0, value);
}

OfxStatus DefineClip(OfxImageEffectHandle effect, const char* name) {
  OfxPropertySetHandle clip = nullptr;
  if (Suites().effect->clipDefine(effect, name, &clip) != kOfxStatOK) return kOfxStatFailed;
  SetStrings(clip, kOfxImageEffectPropSupportedComponents, kComponents);
  SetInt(clip, kOfxImageEffectPropSupportsTiles, 1);
  SetInt(clip, kOfxImageEffectPropTemporalClipAccess, 0);
  if (std::strcmp(name, kOfxImageEffectOutputClipName) != 0) {
    SetInt(clip, kOfxImageClipPropOptional, 0);
  }
  return kOfxStatOK;
}

// A number's default and range, the range also the one the host shows.
void SetDoubleRange(OfxPropertySetHandle param, double fallback, double low, double high) {
  SetDouble(param, kOfxParamPropDefault, fallback);
  SetDouble(param, kOfxParamPropMin, low);
  SetDouble(param, kOfxParamPropMax, high);
  SetDouble(param, kOfxParamPropDisplayMin, low);
  SetDouble(param, kOfxParamPropDisplayMax, high);
}

void SetIntRange(OfxPropertySetHandle param, int fallback, int low, int high) {
  SetInt(param, kOfxParamPropDefault, fallback);
  SetInt(param, kOfxParamPropMin, low);
  SetInt(param, kOfxParamPropMax, high);
  SetInt(param, kOfxParamPropDisplayMin, low);
  SetInt(param, kOfxParamPropDisplayMax, high);
}

// The host sets it over a transition, or the user keys it: a value over time
// either way.
OfxStatus DefineProgress(OfxParamSetHandle parameters) {
  OfxPropertySetHandle param = nullptr;
  if (Suites().parameter->paramDefine(parameters, kOfxParamTypeDouble, DIAMOND_OFX_PROGRESS_PARAM,
                                      &param) != kOfxStatOK) {
    return kOfxStatFailed;
  }
  SetString(param, kOfxPropLabel, "Transition");
  SetString(param, kOfxParamPropHint,
            "How far the transition has come: 0 shows the outgoing clip, 1 the incoming one.");
  SetString(param, kOfxParamPropDoubleType, kOfxParamDoubleTypePlain);
  SetDoubleRange(param, 0.0, 0.0, 1.0);
  SetInt(param, kOfxParamPropAnimates, 1);
  return kOfxStatOK;
}

// A parameter of the choices: its label and hint, animatable (hosts step
// integers, checkboxes and choices between keys).
OfxPropertySetHandle DefineChoice(OfxParamSetHandle parameters, const char* type, const char* name,
                                  const char* label, const char* hint) {
  OfxPropertySetHandle param = nullptr;
  if (Suites().parameter->paramDefine(parameters, type, name, &param) != kOfxStatOK) return nullptr;
  SetString(param, kOfxPropLabel, label);
  SetString(param, kOfxParamPropHint, hint);
  SetInt(param, kOfxParamPropAnimates, 1);
  return param;
}

OfxStatus DefineSoftness(OfxParamSetHandle parameters) {
  OfxPropertySetHandle param = DefineChoice(
      parameters, kOfxParamTypeDouble, DIAMOND_OFX_SOFTNESS_PARAM, schema::kSoftnessLabel,
      "How far the ring edges are feathered: 0 is a hard edge, 1 a ramp over a "
      "whole ring's width.");
  if (param == nullptr) return kOfxStatFailed;
  SetString(param, kOfxParamPropDoubleType, kOfxParamDoubleTypePlain);
  SetDoubleRange(param, schema::kSoftnessDefault, schema::kSoftnessMin, schema::kSoftnessMax);
  return kOfxStatOK;
}

OfxStatus DefineOuterFirst(OfxParamSetHandle parameters) {
  OfxPropertySetHandle param = DefineChoice(
      parameters, kOfxParamTypeBoolean, DIAMOND_OFX_OUTER_FIRST_PARAM, schema::kOuterFirstLabel,
      "Off: the centre diamond and every second ring fade in first. On: the outermost ring "
      "goes first. (This is not playing the transition backwards.)");
  if (param == nullptr) return kOfxStatFailed;
  SetInt(param, kOfxParamPropDefault, int(schema::kOuterFirstDefault));
  return kOfxStatOK;
}

OfxStatus DefineRings(OfxParamSetHandle parameters) {
  OfxPropertySetHandle param =
      DefineChoice(parameters, kOfxParamTypeInteger, DIAMOND_OFX_RINGS_PARAM, schema::kRingsLabel,
                   "Cells across the picture each way, even, 8 to 64 (an odd number counts as "
                   "the even one below it).");
  if (param == nullptr) return kOfxStatFailed;
  SetIntRange(param, schema::kRingsDefault, schema::kRingsMin, schema::kRingsMax);
  return kOfxStatOK;
}

// Two fractions of the picture, Y from the top, as in the other products.
// Not a position on the image plane (OFX 1.2's spatial parameters): a
// spatial default given in normalised coordinates is the project's centre,
// and Natron works it out from the default format of its preferences, not
// the project's, so a picture of any other size would not get today's
// picture at the defaults.
OfxStatus DefineCentre(OfxParamSetHandle parameters) {
  OfxPropertySetHandle param = DefineChoice(
      parameters, kOfxParamTypeDouble2D, DIAMOND_OFX_CENTRE_PARAM, "Centre",
      "The point the diamonds grow from, as fractions of the picture's width and height, Y "
      "from the top: 0.5, 0.5 is the centre, 0, 0 the top left corner.");
  if (param == nullptr) return kOfxStatFailed;
  const double centre[2] = {schema::kCentreXDefault, schema::kCentreYDefault};
  const double low[2] = {schema::kCentreXMin, schema::kCentreYMin};
  const double high[2] = {schema::kCentreXMax, schema::kCentreYMax};
  SetString(param, kOfxParamPropDoubleType, kOfxParamDoubleTypePlain);
  Suites().property->propSetDoubleN(param, kOfxParamPropDefault, 2, centre);
  Suites().property->propSetDoubleN(param, kOfxParamPropMin, 2, low);
  Suites().property->propSetDoubleN(param, kOfxParamPropDisplayMin, 2, low);
  Suites().property->propSetDoubleN(param, kOfxParamPropMax, 2, high);
  Suites().property->propSetDoubleN(param, kOfxParamPropDisplayMax, 2, high);
  return kOfxStatOK;
}

// The options in TransitionEasing's order: the host stores the index.
static_assert(schema::kEasingCount == int(TransitionEasing::kInOut) + 1,
              "one option for every easing");

OfxStatus DefineEasing(OfxParamSetHandle parameters) {
  OfxPropertySetHandle param =
      DefineChoice(parameters, kOfxParamTypeChoice, DIAMOND_OFX_EASING_PARAM, schema::kEasingLabel,
                   "How the progress runs: evenly, starting slowly, ending slowly, or both. "
                   "The first and last frames stay the two clips.");
  if (param == nullptr) return kOfxStatFailed;
  SetStrings(param, kOfxParamPropChoiceOption, schema::kEasingLabels);
  SetInt(param, kOfxParamPropDefault, schema::kEasingDefault);
  return kOfxStatOK;
}

// None, then the shipped presets: picking one sets the choices above
// (ParamChanged); the render never reads it, and it does not animate.
OfxStatus DefinePreset(OfxParamSetHandle parameters) {
  OfxPropertySetHandle param =
      DefineChoice(parameters, kOfxParamTypeChoice, DIAMOND_OFX_PRESET_PARAM, schema::kPresetLabel,
                   "Sets the choices above to a named set of them; each can be changed after.");
  if (param == nullptr) return kOfxStatFailed;
  const char* options[schema::kPresetCount + 1] = {schema::kPresetNoneLabel};
  for (int preset = 0; preset < schema::kPresetCount; ++preset) {
    options[preset + 1] = schema::kPresets[preset].label;
  }
  SetStrings(param, kOfxParamPropChoiceOption, options);
  SetInt(param, kOfxParamPropDefault, 0);
  SetInt(param, kOfxParamPropAnimates, 0);
  SetInt(param, kOfxParamPropEvaluateOnChange, 0);
  return kOfxStatOK;
}

// The progress first and the choices after it, in this order for good.
OfxStatus DefineParams(OfxImageEffectHandle effect) {
  OfxParamSetHandle parameters = nullptr;
  if (Suites().effect->getParamSet(effect, &parameters) != kOfxStatOK) return kOfxStatFailed;
  OfxStatus (*const defines[])(OfxParamSetHandle) = {
      DefineProgress, DefineSoftness, DefineOuterFirst, DefineRings,
      DefineCentre,   DefineEasing,   DefinePreset};
  for (OfxStatus (*define)(OfxParamSetHandle) : defines) {
    if (define(parameters) != kOfxStatOK) return kOfxStatFailed;
  }
  return kOfxStatOK;
}

}  // namespace

OfxStatus DescribePlugin(OfxImageEffectHandle effect) {
  OfxPropertySetHandle properties = nullptr;
  if (Suites().effect->getPropertySet(effect, &properties) != kOfxStatOK) return kOfxStatFailed;
  SetString(properties, kOfxPropLabel, "Diamond Fade");
  SetString(properties, kOfxImageEffectPluginPropGrouping, "Transition");
  SetString(properties, kOfxPropPluginDescription,
            "The incoming clip fades in through concentric diamonds: first the central diamond "
            "and every second ring, then the others.");
  SetString(properties, kOfxPropVersionLabel, DIAMOND_VERSION_STRING);
  SetStrings(properties, kOfxImageEffectPropSupportedContexts, kContexts);
  SetStrings(properties, kOfxImageEffectPropSupportedPixelDepths, kDepths);
  // All clips in one depth and one layout; the render refuses anything else.
  SetInt(properties, kOfxImageEffectPropSupportsMultipleClipDepths, 0);
  SetInt(properties, kOfxImageEffectPropSupportsMultipleClipPARs, 0);
  // Any window of the frame, sources whose bounds differ from the output's.
  SetInt(properties, kOfxImageEffectPropSupportsTiles, 1);
  SetInt(properties, kOfxImageEffectPropSupportsMultiResolution, 1);
  SetInt(properties, kOfxImageEffectPropTemporalClipAccess, 0);
  SetString(properties, kOfxImageEffectPluginRenderThreadSafety, kOfxImageEffectRenderFullySafe);
  // The plug-in splits its windows into bands with the multithread suite.
  SetInt(properties, kOfxImageEffectPluginPropHostFrameThreading, 0);
  return kOfxStatOK;
}

OfxStatus DescribeInContext(OfxImageEffectHandle effect, OfxPropertySetHandle in_args) {
  const char* context = StringProperty(in_args, kOfxImageEffectPropContext, 0, "");
  if (std::strcmp(context, kOfxImageEffectContextTransition) != 0 &&
      std::strcmp(context, kOfxImageEffectContextGeneral) != 0) {
    return kOfxStatErrMissingHostFeature;
  }
  for (const char* clip : kClips) {
    if (DefineClip(effect, clip) != kOfxStatOK) return kOfxStatFailed;
  }
  return DefineParams(effect);
}
