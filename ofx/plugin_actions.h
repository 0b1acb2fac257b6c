// SPDX-License-Identifier: MIT
#pragma once

#include "ofx_api.h"

// DIAMOND_OFX_IDENTIFIER, the identifier hosts store in every project that
// uses the effect, comes from the top CMakeLists.txt (the icon's file name
// is made from it too).
#ifndef DIAMOND_OFX_IDENTIFIER
#error "DIAMOND_OFX_IDENTIFIER is defined by the build (CMakeLists.txt)"
#endif

// The name of the parameter that says how far the transition has come, in
// both contexts: the host sets it in the Transition context, the user keys
// it in the General context.
#define DIAMOND_OFX_PROGRESS_PARAM kOfxImageEffectTransitionParamName

OfxStatus DescribePlugin(OfxImageEffectHandle effect);
OfxStatus DescribeInContext(OfxImageEffectHandle effect, OfxPropertySetHandle in_args);
OfxStatus RenderAction(OfxImageEffectHandle effect, OfxPropertySetHandle in_args);
