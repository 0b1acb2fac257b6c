// SPDX-License-Identifier: MIT
#include "transition_instance.h"

#include <cstring>
#include <limits>
#include <new>

#include "frame_layouts.h"
#include "progress_bits.h"
#include "transition_window.h"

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

size_t FrameBytes(const TransitionInstance& instance) {
  return static_cast<size_t>(instance.width) * static_cast<size_t>(instance.height) *
         kRgbaPixelBytes;
}

void CopyFrame(const uint8_t* source, uint8_t* out, size_t bytes) {
  if (source != out) std::memcpy(out, source, bytes);
}

// The renderer writes into its destination while it still reads the incoming
// clip, so that clip must not be the destination.
const uint8_t* IncomingApartFrom(TransitionInstance& instance, const uint8_t* incoming,
                                 const uint8_t* out) {
  if (incoming != out) return incoming;
  try {
    instance.incoming_copy.assign(incoming, incoming + FrameBytes(instance));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return instance.incoming_copy.data();
}

}  // namespace

const ParameterDescription* DescribeParameter(int index) {
  if (index < 0 || index >= kParameterCount) return nullptr;
  return &kParameters[index];
}

TransitionInstance* CreateInstance(unsigned int width, unsigned int height) {
  constexpr unsigned int kLargestSide = std::numeric_limits<int32_t>::max() / kRgbaPixelBytes;
  if (width > kLargestSide || height > kLargestSide) return nullptr;
  TransitionInstance* instance = new (std::nothrow) TransitionInstance;
  if (instance == nullptr) return nullptr;
  instance->width = static_cast<int32_t>(width);
  instance->height = static_cast<int32_t>(height);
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
  const uint8_t* outgoing = reinterpret_cast<const uint8_t*>(instance.swap ? second : first);
  const uint8_t* incoming = reinterpret_cast<const uint8_t*>(instance.swap ? first : second);
  uint8_t* dest = reinterpret_cast<uint8_t*>(out);
  const uint32_t progress_bits = NearestSingleBits(instance.progress);

  if (instance.width < kMinRegionSide || instance.height < kMinRegionSide) {
    CopyFrame(SmallFrameShowsSourceB(progress_bits) ? incoming : outgoing, dest,
              FrameBytes(instance));
    return;
  }
  incoming = IncomingApartFrom(instance, incoming, dest);
  if (incoming == nullptr) return;  // out of memory: the host's frame stays as it was

  // The host's frames are top-down.
  RenderTransition(
      TopDownFrames(outgoing, incoming, dest, instance.width, instance.height, kRgbaPixelBytes),
      progress_bits);
}
