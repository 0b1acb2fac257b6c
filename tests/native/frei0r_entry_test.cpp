// SPDX-License-Identifier: MIT
// The frei0r entry points as a host calls them, whole frames byte for byte
// (and the bytes around them) against the plain model.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "diamond/kernels.h"
#include "diamond_model.h"
#include "diamond_version.h"
#include "frei0r_choices_model.h"
#include "progress_bits.h"
#include "top_down_model.h"

extern "C" {
#include <frei0r.h>
}

using diamond::ChosenRowKernel;
using diamond::CpuFeaturesNamedIn;
using diamond::DetectCpuFeatures;
using diamond::NearestSingleBits;
using diamond::RowKernel;
using diamond::UsableRowKernels;

namespace {

// The reference conversion. The cast follows the rounding mode in force, so callers must be in
// round-to-nearest when they use it.
uint32_t DoubleCastBits(double value) {
  return model::FloatBits(static_cast<float>(value));
}

// Copying the bytes keeps the exact pattern, which lets the cases include chosen NaN payloads that
// a numeric literal could not express.
double DoubleFromBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

double Midpoint(float low, float high) {
  // Exact in double: two floats of neighbouring bit patterns.
  return (static_cast<double>(low) + static_cast<double>(high)) / 2.0;
}

// Doubles on, just beside and between single-precision values, where
// rounding goes wrong first: ties both ways, subnormals, the top of the range.
std::vector<double> RoundingCases() {
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> cases = {0.0,
                               -0.0,
                               0.37,
                               0.49999999999999994,
                               0.5,
                               0.99999999999999989,
                               1.0,
                               1.5,
                               -0.25,
                               inf,
                               -inf,
                               std::numeric_limits<double>::quiet_NaN(),
                               -std::numeric_limits<double>::quiet_NaN(),
                               DoubleFromBits(0x7FF0000000000001ull),  // signalling NaN
                               DoubleFromBits(0xFFF8DEADBEEF1234ull),  // NaN with payload
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::max(),
                               static_cast<double>(std::numeric_limits<float>::max()),
                               static_cast<double>(std::numeric_limits<float>::denorm_min()),
                               static_cast<double>(std::numeric_limits<float>::min()),
                               std::ldexp(1.0, -150),  // tie between 0 and the least subnormal
                               std::ldexp(1.0, -151),
                               std::ldexp(3.0, -150),  // tie between subnormals 1 and 2
                               std::ldexp(1.0, 128)};
  std::mt19937 random(11);
  for (int i = 0; i < 20000; ++i) {
    uint32_t float_bits = static_cast<uint32_t>(random());
    // Clearing the exponent bits leaves sign and fraction, which gives a subnormal or a zero. The
    // next line maps another quarter of the draws into [0.5, 1), and the remaining half stay
    // arbitrary floats.
    if (i % 4 == 0) float_bits &= 0x807FFFFFu;                          // subnormal floats
    if (i % 4 == 1) float_bits = 0x3F000000u + float_bits % 0x800000u;  // in [0.5, 1)
    float low;
    std::memcpy(&low, &float_bits, 4);
    // Infinities and NaNs have no finite neighbour to form a tie with.
    if (!std::isfinite(low)) continue;
    const float high = std::nextafter(low, std::numeric_limits<float>::infinity());
    const double tie = Midpoint(low, high);
    // The tie itself must go to the float with the even last bit, while the doubles one step
    // either side must go to the nearer float. The float itself, pushed last, must come back
    // unchanged.
    cases.push_back(tie);
    cases.push_back(std::nextafter(tie, -inf));
    cases.push_back(std::nextafter(tie, inf));
    cases.push_back(static_cast<double>(low));
  }
  for (int i = 0; i < 20000; ++i) {
    const uint64_t bits = (uint64_t{random()} << 32) | random();
    cases.push_back(DoubleFromBits(bits));  // any double, NaNs included
  }
  const float max = std::numeric_limits<float>::max();
  // The spacing of floats at the top of the range is 2^104, so adding 2^103 makes a tie that
  // rounds to infinity. Adding 2^102 on the next line is a quarter step and rounds back to the
  // largest float. The midpoint of `max` with itself is simply `max`.
  cases.push_back(Midpoint(max, max) + std::ldexp(1.0, 103));  // FLT_MAX + half an ulp: inf
  cases.push_back(static_cast<double>(max) + std::ldexp(1.0, 102));
  return cases;
}

TEST(Frei0rProgress, NearestSingleBitsEqualsTheCompilersConversion) {
  for (double value : RoundingCases()) {
    // Comparing bit patterns tells -0 from 0 and lets NaNs be compared, payload included, where
    // comparing the floats would not.
    ASSERT_EQ(NearestSingleBits(value), DoubleCastBits(value)) << std::hexfloat << value;
  }
}

TEST(Frei0rProgress, RoundingModeOfTheHostDoesNotMatter) {
  // Built before the mode changes, because the midpoints and casts in the list would round
  // differently under another mode.
  const std::vector<double> cases = RoundingCases();
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    std::fesetround(mode);
    // Results are stored first and checked after round-to-nearest is restored. Checking inside the
    // loop would run the reference cast in the changed mode and compare against a wrong value.
    std::vector<uint32_t> got;
    for (double value : cases) got.push_back(NearestSingleBits(value));
    std::fesetround(FE_TONEAREST);
    for (size_t i = 0; i < cases.size(); ++i) {
      ASSERT_EQ(got[i], DoubleCastBits(cases[i])) << "mode " << mode << " " << cases[i];
    }
  }
}

// Hosts address parameters by index, so the order is part of the interface. The helpers further
// down rely on it as well: 0 progress, 1 swap, 2 to 6 the numeric choices, 7 easing, 8 preset.
TEST(Frei0rEntryPoints, DescribeAMixer2WithItsParametersInOrder) {
  ASSERT_NE(f0r_init(), 0);
  f0r_plugin_info_t info{};
  f0r_get_plugin_info(&info);
  EXPECT_STREQ(info.name, "DiamondFade");  // GStreamer: frei0r-mixer-diamondfade
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_MIXER2);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  EXPECT_EQ(info.frei0r_version, 1);
  EXPECT_EQ(info.major_version, DIAMOND_VERSION_MAJOR);  // the release's, from CMake
  EXPECT_EQ(info.minor_version, DIAMOND_VERSION_MINOR);
  struct Expected {
    const char* name;
    int type;
  };
  // progress and swap first, as saved projects have them; the choices after.
  const Expected expected[] = {
      {"progress", F0R_PARAM_DOUBLE},  {"swap", F0R_PARAM_BOOL},     {"softness", F0R_PARAM_DOUBLE},
      {"outer_first", F0R_PARAM_BOOL}, {"rings", F0R_PARAM_DOUBLE},  {"centre_x", F0R_PARAM_DOUBLE},
      {"centre_y", F0R_PARAM_DOUBLE},  {"easing", F0R_PARAM_STRING}, {"preset", F0R_PARAM_STRING},
  };
  const int count = static_cast<int>(sizeof expected / sizeof expected[0]);
  // An ASSERT, so that the loop does not ask for indices the plug-in does not have.
  ASSERT_EQ(info.num_params, count);
  for (int i = 0; i < count; ++i) {
    f0r_param_info_t param{};
    f0r_get_param_info(&param, i);
    EXPECT_STREQ(param.name, expected[i].name);
    EXPECT_EQ(param.type, expected[i].type);
    ASSERT_NE(param.explanation, nullptr);
    EXPECT_GT(std::strlen(param.explanation), 20u) << param.name;
  }
  f0r_deinit();
}

// Run once for each tier by ctest, with DIAMONDFADE_DISABLE set; a tier the
// CPU lacks falls back to the next one down.
TEST(Frei0rEntryPoints, InitChoosesTheFastestKernelNotDisabled) {
  ASSERT_NE(f0r_init(), 0);
  // Works out independently what init should have chosen: the detected features minus those named
  // in the environment. With the variable unset, CpuFeaturesNamedIn receives null.
  const uint32_t allowed =
      DetectCpuFeatures() & ~CpuFeaturesNamedIn(std::getenv("DIAMONDFADE_DISABLE"));
  RowKernel kernels[8];
  const size_t count = UsableRowKernels(allowed, kernels, 8);
  ASSERT_GT(count, 0u);
  // Usable kernels are listed slowest first, so the last entry is the one expected.
  EXPECT_STREQ(ChosenRowKernel().name, kernels[count - 1].name);
  f0r_deinit();
}

double GetParam(f0r_instance_t instance, int index) {
  // Neither a default nor a value set by these tests is -1, so an index the plug-in leaves
  // unanswered shows up in the comparison.
  double value = -1.0;
  f0r_get_param_value(instance, &value, index);
  return value;
}

// In frei0r a bool parameter travels as a double as well, so this one helper serves both kinds.
void SetParam(f0r_instance_t instance, int index, double value) {
  f0r_set_param_value(instance, &value, index);
}

TEST(Frei0rEntryPoints, ParametersStartAtTheirDefaultsAndReadBackAsSet) {
  f0r_instance_t instance = f0r_construct(64, 48);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(GetParam(instance, 0), 0.0);
  EXPECT_EQ(GetParam(instance, 1), 0.0);
  SetParam(instance, 0, 0.625);
  EXPECT_EQ(GetParam(instance, 0), 0.625);
  SetParam(instance, 1, 0.5);  // frei0r's bool: true from 0.5
  EXPECT_EQ(GetParam(instance, 1), 1.0);
  SetParam(instance, 1, 0.49);
  EXPECT_EQ(GetParam(instance, 1), 0.0);
  // Valid indices run from 0 to 8, so 9 is the first one past the end. Progress is read again to
  // show that the write did not land on it.
  SetParam(instance, 9, 1.0);  // unknown index: ignored
  EXPECT_EQ(GetParam(instance, 0), 0.625);
  f0r_destruct(instance);
}

// A frei0r string parameter is passed as the address of a `char*`, which the plug-in points at its
// text. Copying into a std::string detaches the result from the instance.
std::string GetText(f0r_instance_t instance, int index) {
  const char* name = nullptr;
  f0r_get_param_value(instance, &name, index);
  return name == nullptr ? "(null)" : name;
}

void SetText(f0r_instance_t instance, int index, const char* name) {
  // The host's own string, gone after the call.
  std::string copy = name;
  char* text = &copy[0];
  f0r_set_param_value(instance, &text, index);
  // Scribbling over the buffer exposes an instance that kept the host's pointer instead of taking
  // in the text: it would read back a run of x's, or worse once the string is freed.
  copy.assign(copy.size(), 'x');
}

std::string GetEasing(f0r_instance_t instance) {
  return GetText(instance, 7);
}

void SetEasing(f0r_instance_t instance, const char* name) {
  SetText(instance, 7, name);
}

TEST(Frei0rEntryPoints, ChoicesStartAtTheirDefaultsAndReadBackAsSet) {
  f0r_instance_t instance = f0r_construct(64, 48);
  ASSERT_NE(instance, nullptr);
  // Entry `i` belongs to parameter `2 + i`, so the five values cover indices 2 to 6.
  const double defaults[] = {0.0, 0.0, 0.125, 0.5, 0.5};  // softness .. centre_y
  for (int i = 0; i < 5; ++i) EXPECT_EQ(GetParam(instance, 2 + i), defaults[i]) << 2 + i;
  EXPECT_EQ(GetEasing(instance), "linear");
  const double set[] = {0.3, 1.0, 0.75, 0.0, 1.0};
  // All five are set before any is read, so a write that spilled into a neighbouring parameter
  // would be noticed.
  for (int i = 0; i < 5; ++i) SetParam(instance, 2 + i, set[i]);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(GetParam(instance, 2 + i), set[i]) << 2 + i;
  SetParam(instance, 3, 0.49);  // outer_first is a bool: false below 0.5
  EXPECT_EQ(GetParam(instance, 3), 0.0);
  for (const char* name : {"ease-in", "ease-out", "ease-in-out", "linear"}) {
    SetEasing(instance, name);
    EXPECT_EQ(GetEasing(instance), name);
  }
  // Moving away from linear first makes the fallback visible; from linear, ignoring the unknown
  // name would look the same as resetting to it. The null case below is prepared in the same way.
  SetEasing(instance, "ease-out");
  SetEasing(instance, "bounce");  // unknown: linear, as frei0r cannot refuse it
  EXPECT_EQ(GetEasing(instance), "linear");
  SetEasing(instance, "ease-in");
  // The null is the string itself; the pointer handed to f0r_set_param_value is still valid and
  // points at it.
  char* none = nullptr;
  f0r_set_param_value(instance, &none, 7);
  EXPECT_EQ(GetEasing(instance), "linear");
  // The preset by name, "none" for none; an unknown name or null is none.
  EXPECT_EQ(GetText(instance, 8), "none");
  for (const char* name : {"soft", "outward", "fine", "corner", "gentle", "none"}) {
    SetText(instance, 8, name);
    EXPECT_EQ(GetText(instance, 8), name);
  }
  SetText(instance, 8, "fine");
  // Preset names are matched with their case, so "Fine" is an unknown name and clears the preset
  // set just before.
  SetText(instance, 8, "Fine");
  EXPECT_EQ(GetText(instance, 8), "none");
  SetText(instance, 8, "fine");
  f0r_set_param_value(instance, &none, 8);
  EXPECT_EQ(GetText(instance, 8), "none");
  f0r_destruct(instance);
}

// Three top-down RGBA frames as a host hands them over: one allocation, each
// frame `misalignment` bytes past a 64-byte boundary, with guard bytes all
// around that must stay as they were.
class HostFrames {
 public:
  // Spacing is the pixels plus a guard on both sides, rounded up to 64 so that all three frames
  // share one alignment. For 8 x 8 that is 256 + 128 = 384 bytes, already a multiple.
  HostFrames(int width, int height, size_t misalignment, uint32_t seed)
      : spacing_((static_cast<size_t>(width) * height * 4 + kGuard * 2 + 63) / 64 * 64) {
    // The extra 64 bytes leave room to move up to the next boundary, which takes at most 63, and
    // the misalignment is added on top.
    storage_.resize(spacing_ * 3 + 64 + misalignment);
    std::mt19937 random(seed);
    for (auto& byte : storage_) byte = static_cast<uint8_t>(random());
    const uintptr_t base = reinterpret_cast<uintptr_t>(storage_.data());
    // Computed after the resize because it depends on where the storage landed. A base 16 past a
    // boundary needs 48 more bytes; the outer remainder turns the 64 of an already aligned base
    // into 0. Resizing the storage later would spoil the alignment.
    offset_ = (64 - base % 64) % 64 + misalignment;
  }

  // Index 0 and 1 are the two inputs and 2 the separate output. The pointer skips the leading
  // guard, so writes a little before the frame still fall inside the storage and are detected.
  uint8_t* frame(int index) { return storage_.data() + offset_ + index * spacing_ + kGuard; }
  const std::vector<uint8_t>& bytes() const { return storage_; }

 private:
  // Has to stay a multiple of 64, or the guard would shift every frame off the alignment the case
  // asks for.
  static constexpr size_t kGuard = 64;
  size_t spacing_, offset_;
  std::vector<uint8_t> storage_;
};

// First and second mean the host's input buffers as passed to f0r_update2, whatever swap makes of
// them.
enum class Output { kSeparate, kOverFirst, kOverSecond };

struct FrameCase {
  std::string name;
  int width, height;
  double progress;
  bool swap;
  size_t misalignment;  // of every frame past a 64-byte boundary
  Output output;
};

// Cases cluster at the edges of the progress range and of the frame size. The double
// 0.49999999999999994 rounds to 0.5f and belongs to the second half, while 0.4999999 stays below
// it as a float. Frames under 8 pixels in either direction get a plain cut instead of a pattern: A
// below 0.5, B from 0.5.
std::vector<FrameCase> FrameCases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  return {
      {"odd size, first half", 333, 221, 0.37, false, 0, Output::kSeparate},
      {"odd size, second half", 333, 221, 0.81, false, 0, Output::kSeparate},
      {"rounds up to 0.5: second half", 45, 37, 0.49999999999999994, false, 0, Output::kSeparate},
      {"just below 0.5", 45, 37, 0.4999999, false, 0, Output::kSeparate},
      {"swapped pair", 97, 41, 0.3, true, 0, Output::kSeparate},
      {"swapped pair, second half", 97, 41, 0.7, true, 0, Output::kSeparate},
      {"rows 4-byte aligned only", 131, 23, 0.45, false, 4, Output::kSeparate},
      {"rows 4-byte aligned, 12 past", 67, 19, 0.95, true, 12, Output::kSeparate},
      {"wider than 2048", 2305, 9, 0.6, false, 0, Output::kSeparate},
      {"8 x 8", 8, 8, 0.2, false, 0, Output::kSeparate},
      {"written over the first input", 61, 33, 0.4, false, 0, Output::kOverFirst},
      {"written over the second input", 61, 33, 0.4, false, 0, Output::kOverSecond},
      {"swapped, over the first input", 61, 33, 0.9, true, 0, Output::kOverFirst},
      {"swapped, over the second input", 61, 33, 0.9, true, 4, Output::kOverSecond},
      {"progress 0", 40, 30, 0.0, false, 0, Output::kSeparate},
      {"progress -0", 40, 30, -0.0, false, 0, Output::kSeparate},
      {"progress 1", 40, 30, 1.0, false, 0, Output::kSeparate},
      {"progress below 0", 40, 30, -0.25, false, 0, Output::kSeparate},
      {"progress above 1", 40, 30, 1.5, false, 0, Output::kSeparate},
      {"progress NaN", 40, 30, nan, false, 0, Output::kSeparate},
      {"progress -NaN", 40, 30, -nan, false, 0, Output::kSeparate},
      {"progress +inf", 40, 30, inf, true, 0, Output::kSeparate},
      {"progress -inf", 40, 30, -inf, false, 0, Output::kSeparate},
      {"7 x 7 below 0.5 shows A", 7, 7, 0.49, false, 0, Output::kSeparate},
      {"7 x 7 from 0.5 shows B", 7, 7, 0.5, false, 0, Output::kSeparate},
      {"8 x 7 swapped, from 0.5", 8, 7, 0.75, true, 0, Output::kSeparate},
      {"7 x 8 NaN shows A", 7, 8, nan, false, 0, Output::kSeparate},
      {"1 x 1 above 1", 1, 1, 2.0, false, 4, Output::kSeparate},
      {"100 x 3 over the second input", 100, 3, 0.6, false, 0, Output::kOverSecond},
      {"3 x 100 rounds up to 0.5", 3, 100, 0.49999999999999994, false, 0, Output::kSeparate},
  };
}

// The choices as a host sets them; null for a host that sets none. A
// preset, when named, is set after the choices, as MLT and GStreamer set the
// parameters in their order.
void SetChoices(f0r_instance_t instance, const model::Frei0rValues* values,
                const char* preset = nullptr) {
  // The preset goes in before any choice, so choices then set to their defaults must not cancel
  // it. With null `values` nothing else is set and the choices stay as the instance was
  // constructed with them.
  if (preset != nullptr) SetText(instance, 8, preset);
  if (values == nullptr) return;
  SetParam(instance, 2, values->softness);
  SetParam(instance, 3, values->outer_first ? 1.0 : 0.0);
  SetParam(instance, 4, values->rings);
  SetParam(instance, 5, values->centre_x);
  SetParam(instance, 6, values->centre_y);
  SetEasing(instance, values->easing);
}

// CHOICES the values the host sets, and the model's choices unless MODELLED
// is given (a preset's, for a host that names one).
void ExpectHostFrameMatchesModel(const FrameCase& test,
                                 const model::Frei0rValues* choices = nullptr,
                                 const char* preset = nullptr,
                                 const model::Frei0rValues* modelled = nullptr) {
  if (modelled == nullptr) modelled = choices;
  HostFrames frames(test.width, test.height, test.misalignment, 4321);
  uint8_t* first = frames.frame(0);
  uint8_t* second = frames.frame(1);
  // Writing over an input makes the output pointer equal to that input, so the plug-in has to read
  // pixels before it replaces them.
  uint8_t* out = test.output == Output::kOverFirst    ? first
                 : test.output == Output::kOverSecond ? second
                                                      : frames.frame(2);
  const uint8_t* outgoing = test.swap ? second : first;
  const uint8_t* incoming = test.swap ? first : second;
  // The expectation is the allocation as it was, with just the output frame replaced. Guards, gaps
  // and inputs that are not written over are therefore checked as unchanged. It is built before
  // rendering, which may destroy an input.
  std::vector<uint8_t> expected_bytes = frames.bytes();
  const std::vector<uint8_t> expected =
      modelled == nullptr
          ? model::TopDownRgbaFrame(outgoing, incoming, test.width, test.height, test.progress)
          : model::TopDownChosenRgbaFrame(outgoing, incoming, test.width, test.height,
                                          test.progress, model::Frei0rPictureChoices(*modelled));
  // The distance from the start of the storage carries the output's position over to the copy,
  // whichever of the three frames it is.
  std::memcpy(&expected_bytes[out - frames.bytes().data()], expected.data(), expected.size());

  f0r_instance_t instance = f0r_construct(test.width, test.height);
  ASSERT_NE(instance, nullptr) << test.name;
  SetParam(instance, 0, test.progress);
  SetParam(instance, 1, test.swap ? 1.0 : 0.0);
  SetChoices(instance, choices, preset);
  // Frames in a row from one instance, as hosts render them; written in
  // place, the next frame would start from this one's output.
  const int frame_count = test.output == Output::kSeparate ? 2 : 1;
  for (int frame = 0; frame < frame_count; ++frame) {
    // The time differs between frames while the expected picture does not, so the result must not
    // depend on it. The third input is null because a mixer2 takes two.
    f0r_update2(instance, 12.5 + frame * 0.04, reinterpret_cast<const uint32_t*>(first),
                reinterpret_cast<const uint32_t*>(second), nullptr,
                reinterpret_cast<uint32_t*>(out));
  }
  f0r_destruct(instance);
  // A plain comparison inside ASSERT_TRUE keeps gtest from printing the buffers; the case name
  // identifies the failure.
  ASSERT_TRUE(frames.bytes() == expected_bytes) << test.name;
}

TEST(Frei0rFrames, EveryCaseMatchesModelWithBytesAroundUntouched) {
  ASSERT_NE(f0r_init(), 0);
  for (const FrameCase& test : FrameCases()) ExpectHostFrameMatchesModel(test);
}

struct ChosenFrameCase {
  FrameCase frame;
  model::Frei0rValues choices;
};

// Arguments follow the field order of Frei0rValues, which is also the order of parameters 2 to 7.
model::Frei0rValues Values(double softness, bool outer_first, double rings, double centre_x,
                           double centre_y, const char* easing) {
  return {softness, outer_first, rings, centre_x, centre_y, easing};
}

// Rings below 2 are a fraction of 64 and otherwise a count, made even and kept within 8 to 64. So
// 0.1875 is 12, 0.2 is 12.8 and becomes 12, 33 becomes 32, 2 rises to 8 and 1000 falls to 64. The
// frames too small for a pattern have an easing set to show that their cut goes by the progress as
// given.
std::vector<ChosenFrameCase> ChosenFrameCases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const model::Frei0rValues defaults;
  const model::Frei0rValues soft = Values(0.5, false, 0.125, 0.5, 0.5, "linear");
  const model::Frei0rValues outward = Values(0, true, 0.125, 0.5, 0.5, "linear");
  const model::Frei0rValues fine = Values(0.25, false, 0.5, 0.5, 0.5, "linear");
  const model::Frei0rValues corner = Values(0, false, 0.25, 0, 0, "linear");
  const model::Frei0rValues gentle = Values(0.25, false, 0.125, 0.5, 0.5, "ease-in-out");
  const model::Frei0rValues off_centre = Values(0.7, true, 0.1875, 0.3, 0.2, "ease-out");
  return {
      // Every choice set to its default: the picture without choices.
      {{"defaults set, first half", 333, 221, 0.37, false, 0, Output::kSeparate}, defaults},
      {{"defaults set, swapped, over B", 97, 41, 0.7, true, 4, Output::kOverSecond}, defaults},
      {{"soft, first half", 333, 221, 0.37, false, 0, Output::kSeparate}, soft},
      {{"soft, second half", 333, 221, 0.81, false, 0, Output::kSeparate}, soft},
      {{"outward", 131, 97, 0.3, false, 0, Output::kSeparate}, outward},
      {{"outward, second half, over A", 131, 97, 0.6, true, 0, Output::kOverFirst}, outward},
      {{"fine", 320, 180, 0.45, false, 0, Output::kSeparate}, fine},
      {{"fine, narrower than its cells", 40, 37, 0.55, false, 0, Output::kSeparate}, fine},
      {{"corner", 160, 90, 0.2, false, 12, Output::kSeparate}, corner},
      {{"corner, second half", 160, 90, 0.9, true, 0, Output::kSeparate}, corner},
      {{"gentle, eased into the first half", 201, 113, 0.6, false, 0, Output::kSeparate}, gentle},
      {{"gentle, over B", 201, 113, 0.8, false, 0, Output::kOverSecond}, gentle},
      // Centre Y from the top: a centre off the middle tells the two orders apart.
      {{"off centre, soft, outward, eased", 123, 77, 0.4, false, 0, Output::kSeparate}, off_centre},
      {{"64 rings, centre at the far corner", 300, 200, 0.5, false, 0, Output::kSeparate},
       Values(1, false, 1, 1, 1, "ease-in")},
      {{"rings between counts: 0.2 is 12 across", 150, 150, 0.35, false, 0, Output::kSeparate},
       Values(0, false, 0.2, 0.5, 0.5, "linear")},
      {{"out of range and NaN values clamp", 150, 100, 0.65, false, 0, Output::kSeparate},
       Values(-1, false, 1.5, nan, 1.5, "bounce")},
      // Rings from 2 up are a count, below 2 an older project's fraction of 64.
      {{"rings 16, a count", 160, 90, 0.3, false, 0, Output::kSeparate},
       Values(0, false, 16, 0.5, 0.5, "linear")},
      {{"rings 0.25, a fraction: 16", 160, 90, 0.3, false, 0, Output::kSeparate},
       Values(0, false, 0.25, 0.5, 0.5, "linear")},
      {{"rings 1, a fraction: 64", 200, 120, 0.6, false, 0, Output::kSeparate},
       Values(0, false, 1, 0.5, 0.5, "linear")},
      {{"rings 2, a count: 8", 200, 120, 0.6, false, 0, Output::kSeparate},
       Values(0.3, false, 2, 0.5, 0.5, "linear")},
      {{"rings 33, a count made even: 32", 200, 120, 0.4, false, 0, Output::kSeparate},
       Values(0, true, 33, 0.5, 0.5, "linear")},
      {{"rings 64.9, a count: 64", 200, 120, 0.4, false, 0, Output::kSeparate},
       Values(0, false, 64.9, 0.5, 0.5, "linear")},
      {{"rings 1000, a count clamped: 64", 200, 120, 0.4, false, 0, Output::kSeparate},
       Values(0, false, 1000, 0.5, 0.5, "linear")},
      {{"easing keeps the end points: 1", 40, 30, 1.0, false, 0, Output::kSeparate}, gentle},
      {{"easing keeps the end points: 0", 40, 30, 0.0, false, 0, Output::kSeparate},
       Values(0, false, 0.125, 0.5, 0.5, "ease-out")},
      {{"7 x 7 from 0.5 shows B, choices or not", 7, 7, 0.5, false, 0, Output::kSeparate}, gentle},
      {{"7 x 8 below 0.5 shows A, no easing", 7, 8, 0.45, false, 0, Output::kSeparate},
       Values(0, false, 0.125, 0.5, 0.5, "ease-out")},
  };
}

TEST(Frei0rFrames, ChoicesMatchTheChoicesModelWithBytesAroundUntouched) {
  ASSERT_NE(f0r_init(), 0);
  for (const ChosenFrameCase& test : ChosenFrameCases()) {
    ExpectHostFrameMatchesModel(test.frame, &test.choices);
  }
}

// Rings read as a count and as a fraction draw the same picture where the
// two meet: 16 and 0.25, 64 and 1, 8 and 0.125 (the default).
TEST(Frei0rFrames, RingsCountAndFractionDrawTheSamePicture) {
  // The last pair meets at the lower limit: a count of 2 is raised to 8, which is also what 0.125
  // of 64 gives.
  for (const auto& pair : {std::make_pair(16.0, 0.25), std::make_pair(64.0, 1.0),
                           std::make_pair(8.0, 0.125), std::make_pair(2.0, 0.125)}) {
    HostFrames frames(97, 61, 0, 5);
    std::vector<uint8_t> outputs[2];
    for (int which = 0; which < 2; ++which) {
      f0r_instance_t instance = f0r_construct(97, 61);
      SetParam(instance, 0, 0.4);
      SetParam(instance, 4, which == 0 ? pair.first : pair.second);
      f0r_update2(instance, 0, reinterpret_cast<const uint32_t*>(frames.frame(0)),
                  reinterpret_cast<const uint32_t*>(frames.frame(1)), nullptr,
                  reinterpret_cast<uint32_t*>(frames.frame(2)));
      // Both renders write to the same frame, so each picture is copied out before the next
      // instance runs.
      outputs[which].assign(frames.frame(2), frames.frame(2) + 97 * 61 * 4);
      f0r_destruct(instance);
    }
    EXPECT_TRUE(outputs[0] == outputs[1]) << pair.first << " and " << pair.second;
  }
}

// A preset sets each choice the host left at its default; a choice set to
// anything else keeps its value, whichever the host sets first. The
// presets' values as resources/presets.json gives them.
TEST(Frei0rFrames, PresetFillsTheChoicesLeftAtTheirDefaults) {
  ASSERT_NE(f0r_init(), 0);
  const model::Frei0rValues defaults;
  // Softness and centre X differ from the defaults and so win over a preset. Rings 8 is the
  // default 0.125 written as a count, so it still counts as left alone and a preset may replace
  // it.
  const model::Frei0rValues own = Values(0.75, false, 8, 0.3, 0.5, "linear");
  struct PresetCase {
    FrameCase frame;
    const char* preset;
    const model::Frei0rValues* set;  // what the host sets besides; null for nothing
    // With "corner" over `own`, softness 0.75 and centre X 0.3 stay the host's, while rings go
    // from 8 to 16 and centre Y from 0.5 to 0. That gives the drawn values of that case.
    model::Frei0rValues drawn;
  };
  const PresetCase cases[] = {
      {{"soft", 160, 90, 0.3, false, 0, Output::kSeparate},
       "soft",
       nullptr,
       Values(0.5, false, 8, 0.5, 0.5, "linear")},
      {{"outward", 160, 90, 0.3, false, 0, Output::kSeparate},
       "outward",
       nullptr,
       Values(0, true, 8, 0.5, 0.5, "linear")},
      {{"fine", 160, 90, 0.6, false, 0, Output::kSeparate},
       "fine",
       nullptr,
       Values(0.25, false, 32, 0.5, 0.5, "linear")},
      {{"corner", 160, 90, 0.6, true, 0, Output::kSeparate},
       "corner",
       nullptr,
       Values(0, false, 16, 0, 0, "linear")},
      {{"gentle", 160, 90, 0.6, false, 0, Output::kSeparate},
       "gentle",
       nullptr,
       Values(0.25, false, 8, 0.5, 0.5, "ease-in-out")},
      // As GStreamer and Kdenlive set them: every choice, most at the default.
      {{"corner, every choice set to its default", 160, 90, 0.4, false, 0, Output::kSeparate},
       "corner",
       &defaults,
       Values(0, false, 16, 0, 0, "linear")},
      {{"corner with softness and centre X of the host's", 160, 90, 0.4, false, 0,
        Output::kSeparate},
       "corner",
       &own,
       Values(0.75, false, 16, 0.3, 0, "linear")},
      {{"fine, its softness overridden", 160, 90, 0.4, false, 0, Output::kSeparate},
       "fine",
       &own,
       Values(0.75, false, 32, 0.3, 0.5, "linear")},
      {{"none: the host's own", 160, 90, 0.4, false, 0, Output::kSeparate}, "none", &own, own},
      {{"an unknown name is none", 160, 90, 0.4, false, 0, Output::kSeparate},
       "diamonds",
       &own,
       own},
  };
  for (const PresetCase& test : cases) {
    // The host's values and the drawn ones are passed separately, since the model has no notion of
    // a preset and must be given the merged result.
    ExpectHostFrameMatchesModel(test.frame, test.set, test.preset, &test.drawn);
  }
}

// With every choice at its default the chosen frame is the one without
// choices: the model's two frames agree, and the plug-in matches both.
TEST(Frei0rFrames, DefaultChoicesModelIsTheModelWithoutChoices) {
  // Compares the two models with each other and calls no plug-in function; the inputs are just two
  // random frames of the right size.
  HostFrames frames(333, 221, 0, 99);
  for (double progress : {0.12, 0.37, 0.5, 0.81}) {
    EXPECT_EQ(model::TopDownChosenRgbaFrame(frames.frame(0), frames.frame(1), 333, 221, progress,
                                            model::Frei0rPictureChoices({})),
              model::TopDownRgbaFrame(frames.frame(0), frames.frame(1), 333, 221, progress))
        << progress;
  }
}

// GStreamer builds an instance while it scans plug-ins and MLT one per
// thread, after init calls of their own: instances of different sizes and
// parameters at once must not see each other.
TEST(Frei0rInstances, ConcurrentInstancesKeepTheirOwnSizeAndParameters) {
  ASSERT_NE(f0r_init(), 0);
  // The second init stands for another caller in the same process, and is balanced by the second
  // deinit at the end.
  ASSERT_NE(f0r_init(), 0);
  // An instance that is built and destroyed without rendering, at a size no thread uses, must
  // leave nothing behind that affects the later ones.
  f0r_destruct(f0r_construct(320, 240));
  constexpr int kThreads = 4;
  // Each thread writes its own element and the main thread reads them after the joins, so no lock
  // is needed. The gtest checks stay on the main thread.
  bool matches[kThreads] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([i, &matches] {
      // Threads get widths 101 to 107, heights 57 to 60 and progress 0.15 to 0.75, with odd
      // threads swapped. A size, progress or swap leaking from one instance to another would
      // therefore change the picture.
      const int width = 101 + 2 * i, height = 57 + i;
      const double progress = 0.15 + 0.2 * i;
      HostFrames frames(width, height, 4 * i, 100 + i);
      f0r_instance_t instance = f0r_construct(width, height);
      SetParam(instance, 0, progress);
      SetParam(instance, 1, i % 2);
      const uint8_t* first = frames.frame(0);
      const uint8_t* second = frames.frame(1);
      const std::vector<uint8_t> expected = model::TopDownRgbaFrame(
          i % 2 ? second : first, i % 2 ? first : second, width, height, progress);
      matches[i] = true;
      // Repeating the frame gives the threads time to overlap, and every result is checked because
      // interference might spoil just one of them.
      for (int frame = 0; frame < 20; ++frame) {
        f0r_update2(instance, frame, reinterpret_cast<const uint32_t*>(first),
                    reinterpret_cast<const uint32_t*>(second), nullptr,
                    reinterpret_cast<uint32_t*>(frames.frame(2)));
        // Combining with the earlier value keeps a mismatch on record even if later frames come
        // out right.
        matches[i] =
            matches[i] && std::memcmp(frames.frame(2), expected.data(), expected.size()) == 0;
      }
      f0r_destruct(instance);
    });
  }
  // All threads have to finish before the results are read and before deinit, as they are still
  // using instances until then.
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(matches[i]) << "thread " << i;
  f0r_deinit();
  f0r_deinit();
}

}  // namespace
