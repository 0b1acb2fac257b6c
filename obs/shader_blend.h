// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// What the effect file needs to draw one frame: which side of each cell
// blends and with what weight of B, in 256ths. The end points are drawn by
// the same shader: the first half at weight 0 gives exactly A everywhere,
// the second half at weight 256 exactly B, so OBS's frames take one path.
struct ShaderBlend {
  bool first_half;
  int32_t weight_b;  // 0 to 256
};

// The choices the transition offers; both off leave the picture as the
// plug-in draws it.
struct TransitionChoices {
  bool reverse;      // progress runs 1 - t: from B back to A
  bool swap_inputs;  // OBS's second scene is the outgoing clip
};

// The progress the picture is drawn at for OBS's transition time t.
float DrawnProgress(float t, const TransitionChoices& choices);

// The blend for a frame of width x height at that progress, by the core's
// rule for the progress (and for frames too small for diamonds).
ShaderBlend ShaderBlendOf(float progress, int32_t width, int32_t height);
