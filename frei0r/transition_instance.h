// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "top_down_transition.h"

// One instance of the transition as a frei0r host builds it: a frame size
// and the parameters. Hosts build one per thread (MLT) or while scanning
// plug-ins (GStreamer), so everything an instance needs lives here.
struct TransitionInstance {
  diamond::TopDownTransition frames;  // the host's frame size
  double progress = 0.0;
  bool swap = false;
  // The choices as the host set them: frei0r's doubles 0 to 1, read back
  // as they were set, and turned into the renderer's integers once a frame.
  double softness = 0.0;
  bool outer_first = false;
  // A count of cells from 2 up, a fraction of 64 below. The default is the
  // fraction, as frei0r hosts show a number between 0 and 1 (melt -query,
  // gst-inspect-1.0; GStreamer refuses any other): 8 cells.
  double rings = 0.125;
  double centre_x = 0.5;
  double centre_y = 0.5;  // from the top of the picture
  diamond::TransitionEasing easing = diamond::TransitionEasing::kLinear;
  int preset = -1;  // an index of choice_schema::kPresets; -1 for none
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
  kPresetParameter = 8,
  kParameterCount = 9
};

// Rings: projects saved when the value was a fraction (0 to 1, the cells
// across 64 times it) open unchanged. A value below kRingsCountFrom is such a
// fraction, from it up a count: no count below 8 is drawn, and no fraction
// above 1 was ever shown, so the two never meet.
constexpr double kRingsScale = 64.0;
constexpr double kRingsCountFrom = 2.0;

// The cells across that a rings value asks for (PictureChoicesFromHostValues clamps
// and evens it).
double RingsCells(double value);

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

// The string parameters by name. easing: "linear", "ease-in", "ease-out",
// "ease-in-out"; null or an unknown name is linear, as frei0r has no way to
// refuse a value. preset: one of the shipped presets' names, or "none"; null
// or an unknown name is none. Each reads back one of its names (a static
// string).
const char* ParameterText(const TransitionInstance& instance, int index);
void SetParameterText(TransitionInstance& instance, int index, const char* text);

// The choices of the instance's parameters, as a picture's (the centre's Y
// from the top). With a preset, each choice that
// draws as its default (as every host sets the ones a user left alone)
// takes the preset's value; a choice set to anything else keeps its own.
diamond::PictureChoices PictureChoicesOf(const TransitionInstance& instance);

// Draws one frame from the host's two top-down RGBA frames (first and second
// input) into `out`, which may be either input's buffer. frei0r has no way
// to refuse a frame: when the system gives no memory for it (drawing over B
// needs a copy of B; no other frame needs any), `out`
// is left as the host gave it, and a line on stderr says so, once until a
// frame is drawn again.
void RenderFrame(TransitionInstance& instance, const uint32_t* first, const uint32_t* second,
                 uint32_t* out);
