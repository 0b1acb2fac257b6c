// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "diamond/choices.h"
#include "shader_blend.h"

// Everything a frame of the module is drawn with: OBS's two playback
// choices and the transition's choices in the pattern's row order.
struct ModuleChoices {
  PlaybackChoices playback;
  diamond::TransitionChoices choices;
};

// OBS writes a transition's settings on the thread that changes them (its
// window, a script) while its graphics thread draws; the module keeps its
// choices as one 64-bit word that each side stores or loads whole, so a
// frame never sees half of one set and half of another. Packing needs valid
// choices (ChoicesAreValid), as PictureChoicesFromHostValues always gives.
uint64_t PackModuleChoices(const ModuleChoices& choices);
ModuleChoices UnpackModuleChoices(uint64_t packed);

// The easing list's value as the core's host value: the four items are the
// whole numbers 0 to 3; any other number (a fraction, one past int32_t's
// range, NaN or an infinity) is an unknown easing, which draws linear.
int32_t EasingOfSetting(double setting);

// Whether OBS's incoming scene is the nearer one at transition time t with
// the playback choices: what a frame without diamonds shows, by the
// small-frame rule on the progress drawn.
bool IncomingSceneIsNearer(float t, const PlaybackChoices& playback);
