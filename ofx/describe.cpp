// SPDX-License-Identifier: MIT
// What the plug-in tells the host about itself: contexts, depths, clips and
// the progress parameter.
#include <cstring>

#include "diamond_version.h"
#include "host_suites.h"
#include "plugin_actions.h"

namespace {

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

// The host sets it over a transition, or the user keys it: a value over time
// either way.
OfxStatus DefineProgress(OfxImageEffectHandle effect) {
  OfxParamSetHandle parameters = nullptr;
  OfxPropertySetHandle param = nullptr;
  if (Suites().effect->getParamSet(effect, &parameters) != kOfxStatOK ||
      Suites().parameter->paramDefine(parameters, kOfxParamTypeDouble, DIAMOND_OFX_PROGRESS_PARAM,
                                      &param) != kOfxStatOK) {
    return kOfxStatFailed;
  }
  SetString(param, kOfxPropLabel, "Transition");
  SetString(param, kOfxParamPropHint,
            "How far the transition has come: 0 shows the outgoing clip, 1 the incoming one.");
  SetString(param, kOfxParamPropDoubleType, kOfxParamDoubleTypePlain);
  SetDouble(param, kOfxParamPropDefault, 0.0);
  SetDouble(param, kOfxParamPropMin, 0.0);
  SetDouble(param, kOfxParamPropMax, 1.0);
  SetDouble(param, kOfxParamPropDisplayMin, 0.0);
  SetDouble(param, kOfxParamPropDisplayMax, 1.0);
  SetInt(param, kOfxParamPropAnimates, 1);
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
  return DefineProgress(effect);
}
