// SPDX-License-Identifier: MIT
#include "transition_instance.h"

#include <new>

extern "C" {
#include <frei0r.h>
}

namespace {

constexpr ParameterDescription kParameters[kParameterCount] = {
    {"progress", F0R_PARAM_DOUBLE,
     "How far the transition has come, from 0 (the outgoing clip) to 1 (the incoming clip); "
     "the host animates it over the transition, since it passes no duration."},
    {"swap", F0R_PARAM_BOOL,
     "Takes the second input as the outgoing clip, for hosts whose track order puts the "
     "incoming clip first."},
};

}  // namespace

const ParameterDescription* DescribeParameter(int index) {
  if (index < 0 || index >= kParameterCount) return nullptr;
  return &kParameters[index];
}

TransitionInstance* CreateInstance(unsigned int width, unsigned int height) {
  if (!TopDownSizeFits(width, height)) return nullptr;
  TransitionInstance* instance = new (std::nothrow) TransitionInstance;
  if (instance == nullptr) return nullptr;
  instance->frames.width = static_cast<int32_t>(width);
  instance->frames.height = static_cast<int32_t>(height);
  return instance;
}

double ParameterValue(const TransitionInstance& instance, int index) {
  if (index == kProgressParameter) return instance.progress;
  if (index == kSwapParameter) return instance.swap ? 1.0 : 0.0;
  return 0.0;
}

void SetParameterValue(TransitionInstance& instance, int index, double value) {
  // frei0r passes a bool as a double: true from 0.5.
  if (index == kProgressParameter) instance.progress = value;
  if (index == kSwapParameter) instance.swap = value >= 0.5;
}

void RenderFrame(TransitionInstance& instance, const uint32_t* first, const uint32_t* second,
                 uint32_t* out) {
  if (first == nullptr || second == nullptr || out == nullptr) return;
  // The host's first and second inputs are pictures A and B unless swapped.
  const uint8_t* source_a = reinterpret_cast<const uint8_t*>(instance.swap ? second : first);
  const uint8_t* source_b = reinterpret_cast<const uint8_t*>(instance.swap ? first : second);
  DrawTopDownTransition(instance.frames, source_a, source_b, reinterpret_cast<uint8_t*>(out),
                        instance.progress);
}
