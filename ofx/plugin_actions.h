// SPDX-License-Identifier: MIT
#pragma once

#include "ofx_api.h"

// The identifier hosts store in every project that uses the effect: never
// change it. The icon is Contents/Resources/<identifier>.png.
#define DIAMOND_OFX_IDENTIFIER "org.diamondfade.DiamondFade"

// The name of the parameter that says how far the transition has come, in
// both contexts: the host sets it in the Transition context, the user keys
// it in the General context.
#define DIAMOND_OFX_PROGRESS_PARAM kOfxImageEffectTransitionParamName

OfxStatus DescribePlugin(OfxImageEffectHandle effect);
OfxStatus DescribeInContext(OfxImageEffectHandle effect, OfxPropertySetHandle in_args);
OfxStatus RenderAction(OfxImageEffectHandle effect, OfxPropertySetHandle in_args);
