// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "top_down_transition.h"

// One instance of the transition as a frei0r host builds it: a frame size
// and the parameters. Hosts build one per thread (MLT) or while scanning
// plug-ins (GStreamer), so everything an instance needs lives here.
struct TransitionInstance {
  TopDownTransition frames;  // the host's frame size
  double progress = 0.0;
  bool swap = false;
  // The choices as the host set them: frei0r's doubles 0 to 1, read back
  // as they were set, and turned into the renderer's integers once a frame.
  double softness = 0.0;
  bool outer_first = false;
  double rings = 0.125;  // 64 x 0.125: the 8 cells without choices
  double centre_x = 0.5;
  double centre_y = 0.5;  // from the top of the picture
  TransitionEasing easing = TransitionEasing::kLinear;
  // Whether the log has been told of the frames left undrawn since the last
  // frame drawn: said once a run, not once a frame.
  bool undrawn_frames_logged = false;
};

// Appended after progress and swap, so that saved projects open unchanged.
enum ParameterIndex {
  kProgressParameter = 0,
  kSwapParameter = 1,
  kSoftnessParameter = 2,
  kOuterFirstParameter = 3,
  kRingsParameter = 4,
  kCentreXParameter = 5,
  kCentreYParameter = 6,
  kEasingParameter = 7,
  kParameterCount = 8
};

// Rings: the host's 0 to 1 times this is the number of cells across.
constexpr double kRingsScale = 64.0;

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

// A double parameter as the host reads it back: as set, a bool as 0.0 or
// 1.0; 0.0 for the string parameter.
double ParameterValue(const TransitionInstance& instance, int index);
void SetParameterValue(TransitionInstance& instance, int index, double value);

// The string parameter (easing) by its name: "linear", "ease-in",
// "ease-out", "ease-in-out". Null or an unknown name is linear, as frei0r
// has no way to refuse a value. Reads back one of those four names (a
// static string).
const char* ParameterText(const TransitionInstance& instance, int index);
void SetParameterText(TransitionInstance& instance, int index, const char* text);

// The renderer's choices of the instance's parameters, centre_y still a
// picture fraction (0 = top) in 65536ths.
TransitionChoices PictureChoicesOf(const TransitionInstance& instance);

// Draws one frame from the host's two top-down RGBA frames (first and second
// input) into `out`, which may be either input's buffer. frei0r has no way
// to refuse a frame: when the system gives no memory for it (a soft frame
// needs a little, and drawing over B a copy of B), `out`
// is left as the host gave it, and a line on stderr says so, once until a
// frame is drawn again.
void RenderFrame(TransitionInstance& instance, const uint32_t* first, const uint32_t* second,
                 uint32_t* out);
