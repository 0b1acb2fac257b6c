// SPDX-License-Identifier: MIT
#pragma once

// The transition's choices as OpenFX parameters, defined after the progress
// parameter (projects saved before they existed open unchanged; described in
// describe.cpp) and read at the frame's time.

#include "diamond/choices.h"
#include "ofx_api.h"

// The names hosts store in projects; they never change.
#define DIAMOND_OFX_SOFTNESS_PARAM "Softness"
#define DIAMOND_OFX_OUTER_FIRST_PARAM "OuterRingFirst"
#define DIAMOND_OFX_RINGS_PARAM "Rings"
#define DIAMOND_OFX_CENTRE_PARAM "Centre"
#define DIAMOND_OFX_EASING_PARAM "Easing"
#define DIAMOND_OFX_PRESET_PARAM "Preset"

// The choices at `time`, by the host values' rules (PictureChoicesFromHostValues),
// the centre a picture fraction with Y from the top: false if the host
// cannot give a value.
bool ChoicesAtTime(OfxImageEffectHandle effect, OfxTime time, diamond::TransitionChoices* choices);

// The host's word that a parameter changed (kOfxActionInstanceChanged). When
// the user picks a preset, it sets every choice to the preset's (the ones it
// names, the rest to their defaults); when the user edits a choice, Preset
// goes back to none, so that picking the same preset again applies it. The
// render never reads Preset: a project draws what its choices say.
OfxStatus ParamChanged(OfxImageEffectHandle effect, OfxPropertySetHandle in_args);
