// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "diamond/choices.h"

// What the effect file needs to draw one frame: the grid's choices, in the
// pattern's row order (the shader works out bands, cell kinds, slopes and
// the softness ramp from them by the core's integer rules), and B's weight
// in 256ths on each cell's first-half side and on its other side. The end
// points are drawn by the same shader with one weight on both sides: 0 gives
// exactly A everywhere, 256 exactly B, so OBS's frames take one path.
struct ShaderFrame {
  diamond::TransitionChoices pattern;
  int32_t weight_first;  // 0 to 256
  int32_t weight_other;  // 0 to 256
};

// The largest side the shader draws diamonds at: its integer arithmetic
// stays inside 32 bits up to there (a band is at most a quarter of a side,
// 4096 pixels).
constexpr int32_t kMaxShaderSide = 16384;

// OBS's own choices on the playback; both off leave the picture as the
// plug-in draws it.
struct PlaybackChoices {
  bool reverse;      // progress runs 1 - t: from B back to A
  bool swap_inputs;  // OBS's second scene is the outgoing clip
};

// The progress the picture is drawn at for OBS's transition time t.
float DrawnProgress(float t, const PlaybackChoices& playback);

// The frame of width x height at that progress with the choices (in the
// pattern's row order, as PatternChoicesOf gives them), by the
// core's rule for the progress and the easing. A frame under 8 x 8, or over
// kMaxShaderSide either way, shows the end point nearer the progress, as the
// small-frame rule does.
ShaderFrame ShaderFrameOf(float progress, int32_t width, int32_t height,
                          const diamond::TransitionChoices& choices);
