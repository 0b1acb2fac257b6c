// SPDX-License-Identifier: MIT
// The OBS module's side of the picture: what its shader is told to draw for
// each transition time, held to the test model. The shader blends bytes a
// and b as (w * b + (256 - w) * a + 128) >> 8 with B's weight w of the
// pixel's side (or of its place on the softness ramp between the two).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "choices_model.h"
#include "diamond_model.h"
#include "host_choices.h"
#include "job_cases.h"
#include "module_choices.h"
#include "shader_blend.h"

using diamond::kCentreScale;
using diamond::kMaxCells;
using diamond::kMaxSoftness;
using diamond::kMinCells;
using diamond::PatternChoicesOf;
using diamond::PictureChoicesFromHostValues;
using diamond::TransitionChoices;
using diamond::TransitionEasing;

namespace {

const TransitionChoices kDefaults{};

int ShaderByte(const ShaderFrame& frame, bool first_side, int a, int b) {
  const int weight = first_side ? frame.weight_first : frame.weight_other;
  return (weight * b + (256 - weight) * a + 128) >> 8;
}

ShaderFrame DefaultFrameOf(float progress, int32_t width, int32_t height) {
  return ShaderFrameOf(progress, width, height, kDefaults);
}

// The model's byte for a pixel on either side at a progress, for a frame
// with diamonds.
int ModelByte(float progress, bool first_side, int a, int b) {
  uint8_t dest = 0;
  const uint8_t source_a = static_cast<uint8_t>(a), source_b = static_cast<uint8_t>(b);
  // A one-pixel region's only pixel is on the side its cell gives it; the
  // model's rule for the side is taken from its blend directly instead.
  const bool show_a =
      (model::FloatBits(progress) & 0x7FFFFFFF) == 0 || progress != progress || progress < 0.0f;
  const bool show_b = !show_a && progress >= 1.0f;
  if (show_a) return a;
  if (show_b) return b;
  const int percent = model::Percent(progress);
  const int weight_b = model::WeightB(percent);
  dest = model::Blend(source_a, source_b, 256 - weight_b, weight_b);
  if (percent < 50) return first_side ? dest : a;
  return first_side ? b : dest;
}

// Bytes that tell a blend from a copy and each weight from its neighbours.
constexpr int kBytePairs[][2] = {{0, 255}, {255, 0}, {17, 200}, {128, 129}, {3, 4}, {250, 90}};

void ExpectSameBytes(float progress, const ShaderFrame& blend) {
  for (const auto& pair : kBytePairs) {
    for (bool first_side : {false, true}) {
      ASSERT_EQ(ShaderByte(blend, first_side, pair[0], pair[1]),
                ModelByte(progress, first_side, pair[0], pair[1]))
          << "progress bits " << model::FloatBits(progress) << " a " << pair[0] << " b " << pair[1]
          << " first side " << first_side;
    }
  }
}

TEST(ObsShaderBlend, GivesTheModelsBytesAcrossTheProgressRange) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  const float edges[] = {0.0f,  -0.0f, -1e-30f,     nan,   -infinity,
                         1.0f,  1.5f,  infinity,    0.01f, 0.29f,
                         0.49f, 0.5f,  0.99999994f, 0.7f,  testjobs::FloatFromBits(1)};
  for (float progress : edges) ExpectSameBytes(progress, DefaultFrameOf(progress, 640, 360));
  // Every whole percent, and a spread of the floats between them.
  for (uint32_t bits = 0; bits <= 0x3F800000u; bits += 4093) {
    const float progress = testjobs::FloatFromBits(bits);
    ExpectSameBytes(progress, DefaultFrameOf(progress, 640, 360));
  }
}

// Both end points through the blend alone: every byte pair comes out as the
// copy, so OBS's end frames take the same shader path.
TEST(ObsShaderBlend, EndPointsCopyEveryByte) {
  const ShaderFrame a_side = DefaultFrameOf(0.0f, 640, 360);
  const ShaderFrame b_side = DefaultFrameOf(1.0f, 640, 360);
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      for (bool first_side : {false, true}) {
        ASSERT_EQ(ShaderByte(a_side, first_side, a, b), a) << a << " " << b;
        ASSERT_EQ(ShaderByte(b_side, first_side, a, b), b) << a << " " << b;
      }
    }
  }
}

// Below 8 x 8 the nearer end point, as every adapter shows it.
TEST(ObsShaderBlend, SmallFramesShowTheNearerEnd) {
  struct Case {
    float progress;
    int width, height;
    bool shows_b;
  };
  const Case cases[] = {{0.3f, 7, 100, false},
                        {0.5f, 100, 7, true},
                        {0.49f, 7, 7, false},
                        {1.0f, 7, 7, true},
                        {-0.0f, 7, 7, false}};
  for (const Case& c : cases) {
    const ShaderFrame blend = DefaultFrameOf(c.progress, c.width, c.height);
    for (bool first_side : {false, true}) {
      EXPECT_EQ(ShaderByte(blend, first_side, 10, 200), c.shows_b ? 200 : 10)
          << c.progress << " " << c.width << "x" << c.height;
    }
  }
}

TEST(ObsShaderBlend, ReverseRunsTheProgressBackwards) {
  const PlaybackChoices reverse{true, false}, plain{false, false};
  const float times[] = {0.0f, 0.3f, 0.5f, 0.8f, 1.0f};
  for (float t : times) {
    EXPECT_EQ(DrawnProgress(t, plain), t);
    EXPECT_EQ(DrawnProgress(t, reverse), 1.0f - t);
  }
}

// Over 16384 on a side the shader's integers would wrap: such a frame
// shows the nearer end point, by the small-frame rule, whatever the
// choices; 16384 itself still has diamonds.
TEST(ObsShaderBlend, FramesOverTheShadersSideShowTheNearerEnd) {
  TransitionChoices chosen;
  chosen.softness = 128;
  chosen.easing = TransitionEasing::kIn;
  struct Case {
    float progress;
    int width, height;
    int weight;  // on both sides; -1: diamonds
  };
  const Case cases[] = {{0.3f, 16385, 1000, 0},     {0.3f, 1000, 16385, 0},
                        {0.5f, 16385, 16385, 256},  {0.49f, 40000, 8, 0},
                        {0.7f, 8, 2147483647, 256}, {1.0f, 16385, 9, 256},
                        {0.3f, 16384, 16384, -1},   {0.7f, 16384, 8, -1}};
  for (const Case& c : cases) {
    for (const TransitionChoices& choices : {kDefaults, chosen}) {
      const ShaderFrame frame = ShaderFrameOf(c.progress, c.width, c.height, choices);
      if (c.weight < 0) {
        EXPECT_NE(frame.weight_first, frame.weight_other) << c.width << "x" << c.height;
        continue;
      }
      EXPECT_EQ(frame.weight_first, c.weight) << c.progress << " " << c.width << "x" << c.height;
      EXPECT_EQ(frame.weight_other, c.weight) << c.progress << " " << c.width << "x" << c.height;
    }
  }
}

// The two sides' weights at every whole percent for each easing, as the
// model's eased percent gives them, with the choices handed on whole for
// the shader's grid; the end points uneased.
TEST(ObsShaderBlend, SideWeightsFollowTheModelsEasing) {
  for (int easing = 0; easing < 4; ++easing) {
    TransitionChoices choices;
    choices.easing = static_cast<TransitionEasing>(easing);
    choices.cells = 24;
    choices.softness = 77;
    choices.outer_first = true;
    choices.centre_x = 1000;
    choices.centre_y = 60000;
    for (int percent = 0; percent < 100; ++percent) {
      const float progress = (static_cast<float>(percent) + 0.5f) / 100.0f;
      const int eased = model::EasedPercent(model::Percent(progress), easing);
      const int weight = model::WeightB(eased);
      const ShaderFrame frame = ShaderFrameOf(progress, 640, 360, choices);
      EXPECT_EQ(frame.weight_first, eased < 50 ? weight : 256) << easing << " " << percent;
      EXPECT_EQ(frame.weight_other, eased < 50 ? 0 : weight) << easing << " " << percent;
      EXPECT_EQ(frame.pattern.cells, 24);
      EXPECT_EQ(frame.pattern.softness, 77);
      EXPECT_TRUE(frame.pattern.outer_first);
      EXPECT_EQ(frame.pattern.centre_x, 1000);
      EXPECT_EQ(frame.pattern.centre_y, 60000);
    }
    for (float end : {0.0f, 1.0f}) {
      const ShaderFrame frame = ShaderFrameOf(end, 640, 360, choices);
      const int expected = end == 0.0f ? 0 : 256;
      EXPECT_EQ(frame.weight_first, expected);
      EXPECT_EQ(frame.weight_other, expected);
    }
  }
}

// The module's choices go between OBS's update and its drawing as one word:
// every value of every field, at its ends and between, comes back as it
// went in, whatever the other fields hold.
TEST(ObsModuleChoices, EveryFieldComesBackFromTheWord) {
  ModuleChoices base{};
  base.choices = PatternChoicesOf(PictureChoicesFromHostValues(0.3, true, 40, 0.2, 0.9, 2));
  const auto expect_same = [](const ModuleChoices& in) {
    const ModuleChoices out = UnpackModuleChoices(PackModuleChoices(in));
    EXPECT_EQ(out.playback.reverse, in.playback.reverse);
    EXPECT_EQ(out.playback.swap_inputs, in.playback.swap_inputs);
    EXPECT_EQ(out.choices.softness, in.choices.softness);
    EXPECT_EQ(out.choices.outer_first, in.choices.outer_first);
    EXPECT_EQ(out.choices.cells, in.choices.cells);
    EXPECT_EQ(out.choices.centre_x, in.choices.centre_x);
    EXPECT_EQ(out.choices.centre_y, in.choices.centre_y);
    EXPECT_EQ(out.choices.easing, in.choices.easing);
  };
  expect_same(ModuleChoices{});
  for (int32_t softness : {0, 1, 255, kMaxSoftness}) {
    ModuleChoices c = base;
    c.choices.softness = softness;
    expect_same(c);
  }
  for (int32_t cells = kMinCells; cells <= kMaxCells; cells += 2) {
    ModuleChoices c = base;
    c.choices.cells = cells;
    expect_same(c);
  }
  for (int32_t centre : {0, 1, kCentreScale / 2, kCentreScale - 1, kCentreScale}) {
    ModuleChoices c = base;
    c.choices.centre_x = centre;
    c.choices.centre_y = kCentreScale - centre;
    expect_same(c);
  }
  for (int32_t easing = 0; easing <= 3; ++easing) {
    for (int flags = 0; flags < 8; ++flags) {
      ModuleChoices c = base;
      c.choices.easing = static_cast<TransitionEasing>(easing);
      c.choices.outer_first = (flags & 1) != 0;
      c.playback.reverse = (flags & 2) != 0;
      c.playback.swap_inputs = (flags & 4) != 0;
      expect_same(c);
    }
  }
}

// The easing list's value as OBS may hold it: only the four whole numbers
// are easings; whatever else, even past int32_t's range, is linear (-1).
TEST(ObsModuleChoices, EasingSettingIsOneOfFourWholeNumbers) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double setting;
    int32_t easing;
  } cases[] = {{0, 0},     {1, 1},      {2.0, 2},
               {3, 3},     {-1, -1},    {4, -1},
               {1.5, -1},  {2.9, -1},   {-0.0, 0},
               {1e20, -1}, {-1e20, -1}, {4294967297.0, -1},
               {inf, -1},  {-inf, -1},  {std::numeric_limits<double>::quiet_NaN(), -1}};
  for (const auto& c : cases) EXPECT_EQ(EasingOfSetting(c.setting), c.easing) << c.setting;
}

// Without its effect the module shows the nearer scene: the outgoing one
// before half-way, the incoming one from there; Reverse runs the progress
// backwards and Swap inputs makes the outgoing scene clip B.
TEST(ObsModuleChoices, NearerSceneFollowsTheProgressDrawn) {
  const struct {
    float t;
    bool reverse, swap;
    bool incoming;
  } cases[] = {{0.0f, false, false, false},
               {0.49f, false, false, false},
               {0.5f, false, false, true},
               {1.0f, false, false, true},
               {0.3f, true, false, true},
               {0.3f, false, true, true},
               {0.3f, true, true, false},
               {0.8f, true, true, true},
               {std::numeric_limits<float>::quiet_NaN(), false, false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(IncomingSceneIsNearer(c.t, PlaybackChoices{c.reverse, c.swap}), c.incoming)
        << c.t << " " << c.reverse << " " << c.swap;
  }
}

}  // namespace
