// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "top_down_transition.h"

// One instance of the transition as a frei0r host builds it: a frame size
// and the two parameters. Hosts build one per thread (MLT) or while scanning
// plug-ins (GStreamer), so everything an instance needs lives here.
struct TransitionInstance {
  TopDownTransition frames;  // the host's frame size
  double progress = 0.0;
  bool swap = false;
};

enum ParameterIndex { kProgressParameter = 0, kSwapParameter = 1, kParameterCount = 2 };

struct ParameterDescription {
  const char* name;
  int type;  // F0R_PARAM_*
  const char* explanation;
};

// Null for an index out of range.
const ParameterDescription* DescribeParameter(int index);

// Null when the host's frame size cannot be addressed with the renderer's
// 32-bit sides and strides.
TransitionInstance* CreateInstance(unsigned int width, unsigned int height);

// The value as the host reads it back: progress as set, swap as 0.0 or 1.0.
double ParameterValue(const TransitionInstance& instance, int index);
void SetParameterValue(TransitionInstance& instance, int index, double value);

// Draws one frame from the host's two top-down RGBA frames (first and second
// input) into `out`, which may be either input's buffer.
void RenderFrame(TransitionInstance& instance, const uint32_t* first, const uint32_t* second,
                 uint32_t* out);
