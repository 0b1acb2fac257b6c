// SPDX-License-Identifier: MIT
#include "transition_instance.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "diamond_choice_schema.h"

extern "C" {
#include <frei0r.h>
}

using diamond::DrawTopDownTransition;
using diamond::kMaxCells;
using diamond::kMinCells;
using diamond::kRenderDone;
using diamond::PictureChoices;
using diamond::PictureChoicesFromHostValues;
using diamond::TopDownSizeFits;
using diamond::TopDownTransition;
using diamond::TransitionEasing;

namespace {

// Keeps the host's parameters as they were set and turns them into the renderer's choices once a
// frame. A parameter's index picks its row in this table, so the rows must stand in
// ParameterIndex's order. The setters store doubles unclamped and names as an easing or a preset
// index. RenderFrame has PictureChoicesOf convert these values and lay them over a preset if one
// is set, orders the two sources by the swap flag and draws. Between frames the instance also
// remembers whether an undrawn frame was already logged.
constexpr ParameterDescription kParameters[kParameterCount] = {
    {"progress", F0R_PARAM_DOUBLE,
     "How far the transition has come, from 0 (the outgoing clip) to 1 (the incoming clip); "
     "the host animates it over the transition, since it passes no duration."},
    {"swap", F0R_PARAM_BOOL,
     "Takes the second input as the outgoing clip, for hosts whose track order puts the "
     "incoming clip first."},
    {"softness", F0R_PARAM_DOUBLE,
     "Softness, 0 to 1: each ring's edge is feathered over that share of a ring's width "
     "(in 256ths, rounded down); 0, the default, is a hard edge."},
    {"outer_first", F0R_PARAM_BOOL,
     "Outer ring first: the outermost ring fades in first instead of the centre diamond "
     "(not a reverse: the time still runs forward)."},
    {"rings", F0R_PARAM_DOUBLE,
     "Rings: the number of cells across each way, made even (rounding down), from 8 to 64; "
     "a value below 2 is a fraction instead, the cells 64 times it (0.25 is 16), as older "
     "projects and hosts that take only 0 to 1 give it; the default 0.125 is 8, the picture "
     "without choices."},
    {"centre_x", F0R_PARAM_DOUBLE,
     "Centre X, 0 to 1: where across the picture the diamonds grow from, 0 the left edge; "
     "default 0.5."},
    {"centre_y", F0R_PARAM_DOUBLE,
     "Centre Y, 0 to 1: where down the picture the diamonds grow from, 0 the top; "
     "default 0.5."},
    {"easing", F0R_PARAM_STRING,
     "Easing of the progress: linear (the default), ease-in, ease-out or ease-in-out; "
     "the end points stay exact."},
    {"preset", F0R_PARAM_STRING,
     "A named set of the choices: " DIAMOND_PRESET_NAMES_TEXT ", or none (the default)."
     " It sets each choice left at its default; a choice set to anything else keeps its "
     "value."},
};

using choice_schema::kEasingCount;
using choice_schema::kEasingNames;
// EasingNamed casts a position in kEasingNames to the enum and ParameterText casts it back. The
// assert compares only the counts, so a new or moved easing needs the same place in both lists.
static_assert(kEasingCount == static_cast<int>(TransitionEasing::kInOut) + 1,
              "a name for each easing, in TransitionEasing's order");
static_assert(choice_schema::kRingsDefault == kMinCells && choice_schema::kRingsMin == kMinCells &&
                  choice_schema::kRingsMax == kMaxCells,
              "the rings' range is the renderer's");

// Matches the whole name, case included. The null test comes first because strcmp may not be given
// a null pointer.
TransitionEasing EasingNamed(const char* text) {
  if (text == nullptr) return TransitionEasing::kLinear;
  for (int easing = 0; easing < kEasingCount; ++easing) {
    if (std::strcmp(text, kEasingNames[easing]) == 0) return static_cast<TransitionEasing>(easing);
  }
  return TransitionEasing::kLinear;
}

// -1 for none, null or a name that is no preset's.
int PresetNamed(const char* text) {
  if (text == nullptr) return -1;
  for (int preset = 0; preset < choice_schema::kPresetCount; ++preset) {
    if (std::strcmp(text, choice_schema::kPresets[preset].name) == 0) return preset;
  }
  return -1;
}

// A preset's choices by the same rules as the parameters'.
PictureChoices ChoicesOfPreset(const choice_schema::Preset& preset) {
  // The preset's rings do not pass through RingsCells, so the schema must hold a count of cells:
  // 0.25 here would not become 16.
  return PictureChoicesFromHostValues(preset.softness, preset.outer_first, preset.rings,
                                      preset.centre_x, preset.centre_y, preset.easing);
}

// Each of `own`'s choices that is at its default takes the preset's.
PictureChoices OverPreset(const PictureChoices& own, const PictureChoices& preset) {
  // Both sides are compared after conversion to the renderer's units, not as the host's doubles. A
  // softness of 0.003 makes 0.768 of a 256th, rounds down to 0 and so still gives way to the
  // preset, as does a value set to the default on purpose.
  const PictureChoices defaults;
  PictureChoices chosen = own;
  if (own.softness == defaults.softness) chosen.softness = preset.softness;
  if (own.outer_first == defaults.outer_first) chosen.outer_first = preset.outer_first;
  if (own.cells == defaults.cells) chosen.cells = preset.cells;
  if (own.centre_x == defaults.centre_x) chosen.centre_x = preset.centre_x;
  if (own.centre_y_from_top == defaults.centre_y_from_top) {
    chosen.centre_y_from_top = preset.centre_y_from_top;
  }
  if (own.easing == defaults.easing) chosen.easing = preset.easing;
  return chosen;
}

// The host process's stderr (melt's terminal) is the one place a frame left
// undrawn can be told: frei0r has no error to return.
void LogUndrawnFrame(const TopDownTransition& frames) {
  std::fprintf(stderr,
               "diamondfade frei0r plug-in: out of memory: a %d x %d frame was not drawn, and "
               "the output frame is left as the host gave it (said once until a frame is "
               "drawn again)\n",
               static_cast<int>(frames.width), static_cast<int>(frames.height));
}

// frei0r passes a bool as a double: true from 0.5.
bool BoolOf(double value) {
  // NaN fails the comparison and so reads as false.
  return value >= 0.5;
}

}  // namespace

const ParameterDescription* DescribeParameter(int index) {
  // The frei0r entry points rely on this null to drop an unknown index before they reach the
  // getters and setters.
  if (index < 0 || index >= kParameterCount) return nullptr;
  return &kParameters[index];
}

TransitionInstance* CreateInstance(unsigned int width, unsigned int height) {
  // Tested while the sides are still unsigned, since the casts to int32_t below could not hold a
  // side above 2147483647.
  if (!TopDownSizeFits(width, height)) return nullptr;
  // A failed allocation has to come back as null: an exception must not leave through frei0r's C
  // interface.
  TransitionInstance* instance = new (std::nothrow) TransitionInstance;
  if (instance == nullptr) return nullptr;
  instance->frames.width = static_cast<int32_t>(width);
  instance->frames.height = static_cast<int32_t>(height);
  return instance;
}

double ParameterValue(const TransitionInstance& instance, int index) {
  switch (index) {
    case kProgressParameter:
      return instance.progress;
    case kSwapParameter:
      return instance.swap ? 1.0 : 0.0;
    case kSoftnessParameter:
      return instance.softness;
    case kOuterFirstParameter:
      return instance.outer_first ? 1.0 : 0.0;
    case kRingsParameter:
      return instance.rings;
    case kCentreXParameter:
      return instance.centre_x;
    case kCentreYParameter:
      return instance.centre_y;
    default:
      return 0.0;
  }
}

// Stores without clamping, so the host reads back the number it gave; softness, rings and centre
// are brought into range in PictureChoicesOf on each frame. The index of a string parameter
// changes nothing here.
void SetParameterValue(TransitionInstance& instance, int index, double value) {
  switch (index) {
    case kProgressParameter:
      instance.progress = value;
      break;
    case kSwapParameter:
      instance.swap = BoolOf(value);
      break;
    case kSoftnessParameter:
      instance.softness = value;
      break;
    case kOuterFirstParameter:
      instance.outer_first = BoolOf(value);
      break;
    case kRingsParameter:
      instance.rings = value;
      break;
    case kCentreXParameter:
      instance.centre_x = value;
      break;
    case kCentreYParameter:
      instance.centre_y = value;
      break;
    default:
      break;
  }
}

const char* ParameterText(const TransitionInstance& instance, int index) {
  if (index == kEasingParameter) return kEasingNames[static_cast<int>(instance.easing)];
  if (index == kPresetParameter) {
    // -1 must be caught before it indexes kPresets. The easing above needs no such test, since
    // EasingNamed yields only positions in its table.
    return instance.preset < 0 ? choice_schema::kPresetNone
                               : choice_schema::kPresets[instance.preset].name;
  }
  return nullptr;
}

void SetParameterText(TransitionInstance& instance, int index, const char* text) {
  // Only the index found is kept, not the host's text, so the pointer need not outlive the call.
  if (index == kEasingParameter) instance.easing = EasingNamed(text);
  if (index == kPresetParameter) instance.preset = PresetNamed(text);
}

// A fraction of 0.25 gives 16 cells and 1.0 gives 64, while 12 passes as it is. At exactly 2.0 the
// value is already a count.
double RingsCells(double value) {
  // NaN stays NaN, which the renderer's rule takes as the default.
  return value >= kRingsCountFrom ? value : value * kRingsScale;
}

PictureChoices PictureChoicesOf(const TransitionInstance& instance) {
  // Out-of-range values and NaN are clamped or taken as the default there.
  const PictureChoices own = PictureChoicesFromHostValues(
      instance.softness, instance.outer_first, RingsCells(instance.rings), instance.centre_x,
      instance.centre_y, static_cast<int32_t>(instance.easing));
  if (instance.preset < 0) return own;
  // The preset goes through the same conversion as the host's values, so OverPreset compares and
  // mixes fields in the same units. With softness at 0.5 and the rest untouched, the frame keeps
  // its softness and takes the preset's rings, centre, easing and ring order.
  return OverPreset(own, ChoicesOfPreset(choice_schema::kPresets[instance.preset]));
}

void RenderFrame(TransitionInstance& instance, const uint32_t* first, const uint32_t* second,
                 uint32_t* out) {
  if (first == nullptr || second == nullptr || out == nullptr) return;
  // The host's first and second inputs are pictures A and B unless swapped.
  const uint8_t* source_a = reinterpret_cast<const uint8_t*>(instance.swap ? second : first);
  // Swap exchanges only the pointers; progress still runs from A to B.
  const uint8_t* source_b = reinterpret_cast<const uint8_t*>(instance.swap ? first : second);
  // At the default choices this is the picture without choices, drawn by
  // the same code.
  const int32_t drawn =
      DrawTopDownTransition(instance.frames, source_a, source_b, reinterpret_cast<uint8_t*>(out),
                            instance.progress, PictureChoicesOf(instance));
  // A drawn frame re-arms the message. Three failures, a drawn frame and two more failures
  // therefore give two lines on stderr, not five.
  if (drawn == kRenderDone) {
    instance.undrawn_frames_logged = false;
    return;
  }
  if (!instance.undrawn_frames_logged) {
    LogUndrawnFrame(instance.frames);
    instance.undrawn_frames_logged = true;
  }
}
