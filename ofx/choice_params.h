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

// The choices at `time`: false if the host cannot give a value.
//
// Centre is a position on the image plane where the host has such
// parameters (OFX 1.2 and later): canonical coordinates, y up, defaulting
// to the project's centre in normalised coordinates. The plug-in takes it
// back to normalised coordinates (the standard's rule: less the project
// offset, over the project extent) and puts the diamonds' centre at that
// fraction of the output's region of definition, counted from its bottom
// row, the pattern's first. So the default is the picture's centre whatever
// size the project and the clips have, and the handle the host draws lies
// on the diamonds' centre when the clips fill the project. Hosts before 1.2
// get two fractions of the picture with Y from the top, as in the other
// products.
bool ChoicesAtTime(OfxImageEffectHandle effect, OfxTime time, TransitionChoices* choices);

// (at - origin) / extent as the core's fraction. Within a millionth of one
// of the core's 65536ths it is that 65536th exactly, so that the host's own
// rounding (a default of half a project with an offset) does not move the
// centre by one. An extent that is not positive gives the middle.
double NormalisedFraction(double at, double origin, double extent);
