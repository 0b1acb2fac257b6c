// SPDX-License-Identifier: MIT
#include "shader_blend.h"

#include <cstring>

#include "diamond/progress.h"
#include "diamond/transition.h"

using diamond::BlendOfProgress;
using diamond::FrameBlend;
using diamond::FrameContent;
using diamond::kFullWeight;
using diamond::kMinRegionSide;
using diamond::SideWeights;
using diamond::SideWeightsOfBlend;
using diamond::SmallFrameShowsSourceB;
using diamond::TransitionChoices;

namespace {

// Copies the bytes because reading a float through an integer pointer breaks the aliasing rules;
// 0.5f gives 0x3F000000.
uint32_t BitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// Equal weights on both sides hide the grid, so the choices passed along do not change the
// picture.
ShaderFrame EndPoint(const TransitionChoices& choices, bool shows_b) {
  const int32_t weight = shows_b ? kFullWeight : 0;
  return ShaderFrame{choices, weight, weight};
}

// Both sides must be in range: a 1920 x 4 frame gets no diamonds, and neither does an empty one.
bool ShaderDrawsDiamonds(int32_t width, int32_t height) {
  return width >= kMinRegionSide && height >= kMinRegionSide && width <= kMaxShaderSide &&
         height <= kMaxShaderSide;
}

}  // namespace

float DrawnProgress(float t, const PlaybackChoices& playback) {
  return playback.reverse ? 1.0f - t : t;
}

ShaderFrame ShaderFrameOf(float progress, int32_t width, int32_t height,
                          const TransitionChoices& choices) {
  const uint32_t bits = BitsOf(progress);
  // Over 16384 the shader's products would wrap and draw a wrong pattern;
  // a cut at the half is what a frame without diamonds shows anyway.
  if (!ShaderDrawsDiamonds(width, height)) {
    // The easing plays no part here: the cut is decided from the bits of the progress alone.
    return EndPoint(choices, SmallFrameShowsSourceB(bits));
  }
  const FrameBlend blend = BlendOfProgress(bits, choices);
  switch (blend.content) {
    case FrameContent::kSourceA:
      return EndPoint(choices, false);
    case FrameContent::kSourceB:
      return EndPoint(choices, true);
    case FrameContent::kDiamonds:
      break;
  }
  // Reached only for kDiamonds, as both end points have returned by now.
  const SideWeights sides = SideWeightsOfBlend(blend);
  return ShaderFrame{choices, sides.first_side, sides.other_side};
}
