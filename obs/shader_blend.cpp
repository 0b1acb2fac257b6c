// SPDX-License-Identifier: MIT
#include "shader_blend.h"

#include <cstring>

#include "diamond/progress.h"
#include "diamond/transition.h"

namespace {

constexpr int32_t kWholeB = 256;

uint32_t BitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

ShaderBlend EndPoint(bool shows_b) {
  return shows_b ? ShaderBlend{false, kWholeB} : ShaderBlend{true, 0};
}

}  // namespace

float DrawnProgress(float t, const TransitionChoices& choices) {
  return choices.reverse ? 1.0f - t : t;
}

ShaderBlend ShaderBlendOf(float progress, int32_t width, int32_t height) {
  const uint32_t bits = BitsOf(progress);
  if (width < kMinRegionSide || height < kMinRegionSide) {
    return EndPoint(SmallFrameShowsSourceB(bits));
  }
  const FrameBlend blend = BlendOfProgress(bits);
  switch (blend.content) {
    case FrameContent::kSourceA:
      return EndPoint(false);
    case FrameContent::kSourceB:
      return EndPoint(true);
    case FrameContent::kDiamonds:
      break;
  }
  return ShaderBlend{blend.first_half, blend.weight_b};
}
