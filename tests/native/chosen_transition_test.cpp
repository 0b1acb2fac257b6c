// SPDX-License-Identifier: MIT
// The transition with choices: whole frames and windows of them byte for
// byte against the model of the choices, with the bytes around the region
// left alone; the defaults give today's picture through the weights too;
// the host values, the easing curves, the refusals and the top-down centre.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "cell_geometry.h"
#include "choices_model.h"
#include "chosen_row_walk.h"
#include "chosen_transition_internal.h"
#include "diamond/choices.h"
#include "diamond/kernels.h"
#include "frame_layouts.h"
#include "host_choices.h"
#include "pattern_buffers.h"
#include "row_weights.h"
#include "top_down_model.h"
#include "top_down_transition.h"

using diamond::BandStart;
using diamond::BlendOfProgress;
using diamond::ChoicesAreDefault;
using diamond::ChoicesAreValid;
using diamond::ChooseRowKernel;
using diamond::ChosenRowWalk;
using diamond::DetectCpuFeatures;
using diamond::EasedPercent;
using diamond::FrameBlend;
using diamond::kEndOfSideChanges;
using diamond::kHardRowSplitRoom;
using diamond::kMaxCells;
using diamond::kMaxHardRowChanges;
using diamond::kMaxSoftness;
using diamond::kRenderDone;
using diamond::kRenderRefused;
using diamond::PatternChoicesOf;
using diamond::PatternWindow;
using diamond::PictureChoices;
using diamond::PictureChoicesFromHostValues;
using diamond::RenderHardEdgedWindowInParts;
using diamond::RenderTransitionWindow;
using diamond::RowKernel;
using diamond::RowWeights;
using diamond::SideWeights;
using diamond::SideWeightsOfBlend;
using diamond::TopDownTransition;
using diamond::TransitionChoices;
using diamond::TransitionEasing;
using diamond::TransitionFrames;
using diamond::UsableRowKernels;
using diamond::WeightOfB;

namespace {

constexpr int kGuard = 24;  // bytes before the first row and after the last

// Three frames of one layout with a guard either side.
using Frames = PatternBuffers;

// The guard is fixed here, so the offsets of all cases count from the same kGuard. Tests pass one
// generator through, which gives successive frames different pixels from a single seed.
Frames MakeFrames(int width, int height, int pixel_bytes, int padding, bool top_down,
                  std::mt19937& random) {
  return MakeBuffers(width, height, pixel_bytes, padding, top_down, random, kGuard);
}

// The fields are set by position, so their order must match the declaration of model::Choices. The
// easing goes over as its number, so the model has to number the curves as TransitionEasing does.
model::Choices ModelChoices(const TransitionChoices& c) {
  return model::Choices{c.softness, c.outer_first, c.cells,
                        c.centre_x, c.centre_y,    static_cast<int>(c.easing)};
}

// The model's whole frame over `dest` as it is, from the sources as they are
// (in place: A is the destination).
std::vector<uint8_t> ModelFrame(const Frames& frames, bool in_place, float progress,
                                const TransitionChoices& choices) {
  // The model draws into a copy, so the frames stay as they were for the renderer. It reads A from
  // frames.a and not from this copy, so even in place its sources are unblended pixels. It must
  // run before DrawWindow, which in place overwrites frames.a.
  std::vector<uint8_t> whole = in_place ? frames.a : frames.dest;
  const std::vector<uint8_t>& a = frames.a;
  const ptrdiff_t first = frames.At(0, 0);
  model::DrawChosenRegion(whole.data() + first, a.data() + first, frames.b.data() + first,
                          frames.width, frames.height, frames.Stride(), frames.pixel_bytes,
                          progress, ModelChoices(choices));
  return whole;
}

struct Window {
  int x, y, width, height;
};

int32_t DrawWindow(Frames& frames, bool in_place, const Window& w, float progress,
                   const TransitionChoices& choices) {
  uint8_t* dest = in_place ? frames.a.data() : frames.dest.data();
  const ptrdiff_t at = frames.At(w.x, w.y);
  const TransitionFrames job{
      frames.a.data() + at, frames.b.data() + at, dest + at, w.width, w.height,
      frames.Stride(),      frames.pixel_bytes};
  const PatternWindow window{frames.width, frames.height, w.x, w.y};
  return RenderTransitionWindow(job, window, model::FloatBits(progress), choices);
}

// Fills in all six choices without checking them. The refusal test depends on that to build values
// outside the ranges, such as softness 257 or 7 cells.
TransitionChoices Chosen(int softness, bool outer_first, int cells, int centre_x, int centre_y,
                         TransitionEasing easing) {
  TransitionChoices c;
  c.softness = softness;
  c.outer_first = outer_first;
  c.cells = cells;
  c.centre_x = centre_x;
  c.centre_y = centre_y;
  c.easing = easing;
  return c;
}

// The same numbers as a picture's choices, the centre's Y counted from the
// top.
PictureChoices PictureOf(const TransitionChoices& c) {
  PictureChoices picture;
  picture.softness = c.softness;
  picture.outer_first = c.outer_first;
  picture.cells = c.cells;
  picture.centre_x = c.centre_x;
  picture.centre_y_from_top = c.centre_y;
  picture.easing = c.easing;
  return picture;
}

// A caller that passes no choices has them decided where it calls: the
// DLL's path to the frame without choices holds no test of its own.
static_assert(ChoicesAreDefault(TransitionChoices{}) &&
                  !ChoicesAreDefault(TransitionChoices{0, true}),
              "the default choices are known at compile time");

// A picture's centre reaches the renderer only through the one conversion.
static_assert(!std::is_convertible_v<PictureChoices, TransitionChoices> &&
                  !std::is_convertible_v<TransitionChoices, PictureChoices>,
              "a picture's choices and the pattern's are told apart");

// Half of 65536, the centre's full scale: the host value 0.5 becomes 0.5 * 65536 = 32768, the
// default centre.
constexpr int kMid = 32768;
constexpr TransitionEasing kLinear = TransitionEasing::kLinear;

// One layout with one set of choices. With in_place set, the expected bytes and the drawn ones are
// both those of buffer A, so the tests pick which buffer to compare by this flag.
struct FrameCase {
  const char* label;
  int width, height, pixel_bytes, padding;
  bool top_down, in_place;
  TransitionChoices choices;
};

const FrameCase kFrameCases[] = {
    {"softness 1", 97, 61, 4, 0, false, false, Chosen(1, false, 8, kMid, kMid, kLinear)},
    {"softness 64", 97, 61, 4, 0, false, false, Chosen(64, false, 8, kMid, kMid, kLinear)},
    {"softness 256", 120, 80, 4, 8, true, false, Chosen(256, false, 8, kMid, kMid, kLinear)},
    {"outer first", 97, 61, 3, 1, false, false, Chosen(0, true, 8, kMid, kMid, kLinear)},
    {"10 cells", 83, 57, 4, 0, true, false, Chosen(0, false, 10, kMid, kMid, kLinear)},
    {"64 cells on a narrower frame", 41, 150, 4, 0, false, false,
     Chosen(0, false, 64, kMid, kMid, kLinear)},
    {"64 cells soft, 8 x 8", 8, 8, 3, 2, false, false, Chosen(100, false, 64, kMid, kMid, kLinear)},
    {"centre at 0, 0", 90, 70, 4, 0, false, false, Chosen(0, false, 8, 0, 0, kLinear)},
    {"centre at 65536, 65536", 90, 70, 4, 0, true, false,
     Chosen(0, false, 8, 65536, 65536, kLinear)},
    {"centre at odd fractions", 101, 67, 3, 3, false, false,
     Chosen(0, false, 12, 12345, 54321, kLinear)},
    {"centre off, soft", 101, 67, 4, 0, true, false, Chosen(200, false, 8, 40000, 9999, kLinear)},
    {"ease in", 64, 48, 4, 0, false, false, Chosen(0, false, 8, kMid, kMid, TransitionEasing::kIn)},
    {"ease out", 64, 48, 4, 0, false, false,
     Chosen(0, false, 8, kMid, kMid, TransitionEasing::kOut)},
    {"ease in-out", 64, 48, 4, 0, false, false,
     Chosen(0, false, 8, kMid, kMid, TransitionEasing::kInOut)},
    {"all together", 133, 77, 4, 4, true, false,
     Chosen(97, true, 14, 20000, 50000, TransitionEasing::kInOut)},
    {"all together, in place", 133, 77, 4, 0, false, true,
     Chosen(255, true, 22, 65535, 1, TransitionEasing::kOut)},
    {"one byte pixels, in place, top-down", 77, 39, 1, 3, true, true,
     Chosen(31, false, 16, 30000, 35000, TransitionEasing::kIn)},
    {"cells, outer first and softness on an odd size", 65, 129, 3, 0, true, false,
     Chosen(160, true, 64, kMid, kMid, kLinear)},
    {"64 cells of a few pixels, in place, top-down", 203, 90, 4, 0, true, true,
     Chosen(0, false, 64, kMid, kMid, kLinear)},
    {"40 cells off centre, outer first", 250, 41, 3, 2, false, false,
     Chosen(0, true, 40, 13107, 52429, kLinear)},
};

const float kProgresses[] = {0.0f,  1.0f,  -0.25f, 2.0f,   std::numeric_limits<float>::quiet_NaN(),
                             0.01f, 0.17f, 0.49f,  0.499f, 0.5f,
                             0.63f, 0.87f, 0.999f};

// Draws the full frame as a single window and compares entire buffers, so the guards and any row
// padding are checked along with the pixels.
TEST(ChosenFrames, WholeFramesAreTheModelsAndTouchNothingElse) {
  std::mt19937 random(31);
  for (const FrameCase& c : kFrameCases) {
    for (float progress : kProgresses) {
      // New frames for each progress, since the draw before has overwritten the destination, which
      // in place is source A.
      Frames frames = MakeFrames(c.width, c.height, c.pixel_bytes, c.padding, c.top_down, random);
      // Taken before the draw, as in place the renderer replaces the pixels the model has to read.
      const std::vector<uint8_t> expected = ModelFrame(frames, c.in_place, progress, c.choices);
      ASSERT_EQ(
          DrawWindow(frames, c.in_place, Window{0, 0, c.width, c.height}, progress, c.choices),
          kRenderDone);
      ASSERT_EQ(c.in_place ? frames.a : frames.dest, expected)
          << c.label << " at progress " << progress;
    }
  }
}

// Windows that tile the frame, cut at random columns and rows (some of them
// empty), give the whole frame.
TEST(ChosenFrames, WindowsTilingTheFrameGiveTheWholeFrame) {
  std::mt19937 random(3131);
  for (const FrameCase& c : kFrameCases) {
    const float progress = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
    Frames frames = MakeFrames(c.width, c.height, c.pixel_bytes, c.padding, c.top_down, random);
    const std::vector<uint8_t> expected = ModelFrame(frames, c.in_place, progress, c.choices);
    // Returns five sorted positions, 0 and the extent among them, which bound four adjoining
    // spans. Draws of 30, 71 and 30 on 97 columns give 0, 30, 30, 71, 97: spans of 30, 0, 41 and
    // 26.
    auto cuts = [&](int extent) {
      std::vector<int> at{0, extent};
      for (int n = 0; n < 3; ++n) {
        at.push_back(std::uniform_int_distribution<int>(0, extent)(random));
      }
      std::sort(at.begin(), at.end());
      return at;
    };
    const std::vector<int> columns = cuts(c.width);
    const std::vector<int> rows = cuts(c.height);
    // Four spans each way make 16 windows drawn into the same frame. They must not overlap: in
    // place, a pixel covered twice would be blended the second time from a value that is already
    // blended.
    for (size_t r = 0; r + 1 < rows.size(); ++r) {
      for (size_t k = 0; k + 1 < columns.size(); ++k) {
        const Window w{columns[k], rows[r], columns[k + 1] - columns[k], rows[r + 1] - rows[r]};
        // An empty window is a job done, not a refused one.
        ASSERT_EQ(DrawWindow(frames, c.in_place, w, progress, c.choices), kRenderDone);
      }
    }
    ASSERT_EQ(c.in_place ? frames.a : frames.dest, expected) << c.label << " at " << progress;
  }
}

// Draws a valid set of choices. Softness, cells and each centre coordinate keep their defaults in
// about half the sets, so single choices are tried as well as combinations, and the ends of the
// ranges come up far more often than an even draw would give.
TransitionChoices RandomChoices(std::mt19937& random) {
  auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  TransitionChoices c;
  // When softness is changed at all, a quarter of the draws go straight to 256, the top of the
  // range.
  if (uniform(0, 1)) c.softness = uniform(0, 3) == 0 ? 256 : uniform(1, 256);
  c.outer_first = uniform(0, 1) == 1;
  // Doubling 4 to 32 gives the even counts from 8 to 64; an odd count would be refused.
  if (uniform(0, 1)) c.cells = 2 * uniform(4, 32);
  // A fifth of the changed centres lie exactly on an edge of the frame, at 0 or 65536.
  if (uniform(0, 1)) c.centre_x = uniform(0, 4) == 0 ? 65536 * uniform(0, 1) : uniform(0, 65536);
  if (uniform(0, 1)) c.centre_y = uniform(0, 4) == 0 ? 65536 * uniform(0, 1) : uniform(0, 65536);
  c.easing = static_cast<TransitionEasing>(uniform(0, 3));
  return c;
}

// Random jobs: a random window of a random pattern leaves every byte
// outside it alone and gives the model's bytes inside it.
TEST(ChosenFrames, SeededRandomJobsAreTheModels) {
  std::mt19937 random(20261225);
  auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  for (int job = 0; job < 150; ++job) {
    const TransitionChoices choices = RandomChoices(random);
    // About a quarter of the jobs have 3-byte pixels and an eighth 1-byte ones; the rest have 4.
    const int pixel_bytes = uniform(0, 3) == 0 ? 3 : (uniform(0, 5) == 0 ? 1 : 4);
    const bool in_place = uniform(0, 3) == 0;
    // Width and height start at 8 because a narrower pattern is refused. C++ leaves the order in
    // which these arguments are evaluated open, so the same seed can give other jobs under another
    // compiler.
    Frames frames = MakeFrames(uniform(8, 140), uniform(8, 100), pixel_bytes, uniform(0, 2) * 3,
                               uniform(0, 1) == 1, random);
    // One job in seven sits exactly on an end point, which the even draw would hardly hit.
    const float progress = uniform(0, 6) == 0 ? static_cast<float>(uniform(0, 1))
                                              : std::uniform_real_distribution<float>(0, 1)(random);
    const std::vector<uint8_t> whole = ModelFrame(frames, in_place, progress, choices);
    // The size is drawn first and the corner from what is left, so the window fits in the frame.
    // It may be empty, and then the whole buffer must stay as it was.
    Window w{0, 0, uniform(0, frames.width), uniform(0, frames.height)};
    w.x = uniform(0, frames.width - w.width);
    w.y = uniform(0, frames.height - w.height);
    // Starts from the untouched buffer and takes over the model's bytes for the window's rows,
    // going through At for each row so that it holds for either row order. Like the model's frame,
    // it has to be built before the draw.
    std::vector<uint8_t> expected = in_place ? frames.a : frames.dest;
    for (int y = w.y; y < w.y + w.height; ++y) {
      const ptrdiff_t at = frames.At(w.x, y);
      std::copy(whole.begin() + at, whole.begin() + at + ptrdiff_t{w.width} * pixel_bytes,
                expected.begin() + at);
    }
    ASSERT_EQ(DrawWindow(frames, in_place, w, progress, choices), kRenderDone);
    ASSERT_EQ(in_place ? frames.a : frames.dest, expected)
        << "job " << job << ": " << frames.width << " x " << frames.height << " window " << w.x
        << "," << w.y << " " << w.width << " x " << w.height << " softness " << choices.softness
        << " outer_first " << choices.outer_first << " cells " << choices.cells << " centre "
        << choices.centre_x << "," << choices.centre_y << " easing "
        << static_cast<int>(choices.easing) << " progress " << progress;
  }
}

// Job `job` of a seeded run, for holding two paths to each other: a random
// frame (the first three 1920 x 1080 and its halves and thirds), a random
// window of it on odd jobs, and a progress (the whole percents first).
struct PairedJob {
  Frames frames;
  PatternWindow window;
  Window w;
  float progress;
  // The window's job drawing into `dest`, a frame of the frames' layout.
  TransitionFrames Into(std::vector<uint8_t>& dest) {
    const ptrdiff_t at = frames.At(w.x, w.y);
    return TransitionFrames{
        frames.a.data() + at, frames.b.data() + at, dest.data() + at, w.width, w.height,
        frames.Stride(),      frames.pixel_bytes};
  }
};

PairedJob MakePairedJob(int job, std::mt19937& random) {
  auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  const int pixel_bytes = uniform(0, 2) == 0 ? 3 : 4;
  Frames frames = MakeFrames(job < 3 ? 1920 / (job + 1) : uniform(8, 300),
                             job < 3 ? 1080 / (job + 1) : uniform(8, 200), pixel_bytes,
                             uniform(0, 1) * 5, uniform(0, 1) == 1, random);
  Window w{0, 0, frames.width, frames.height};
  if (job % 2 == 1) {
    w.width = uniform(0, frames.width);
    w.height = uniform(0, frames.height);
    w.x = uniform(0, frames.width - w.width);
    w.y = uniform(0, frames.height - w.height);
  }
  const float progress = job < 100 ? (job % 100) / 100.0f + 0.001f
                                   : std::uniform_real_distribution<float>(0, 1)(random);
  const PatternWindow window{frames.width, frames.height, w.x, w.y};
  return PairedJob{std::move(frames), window, w, progress};
}

// The weights and the per-pixel blend at the default choices give today's
// bytes, for windows of every layout: what makes the chosen picture a
// continuation of today's rather than a second picture.
TEST(ChosenDefaults, TheWeightsPathGivesTodaysBytes) {
  std::mt19937 random(8);
  const TransitionChoices defaults;
  for (int job = 0; job < 200; ++job) {
    PairedJob paired = MakePairedJob(job, random);
    std::vector<uint8_t> today = paired.frames.dest;
    const uint32_t bits = model::FloatBits(paired.progress);
    ASSERT_EQ(RenderTransitionWindow(paired.Into(today), paired.window, bits), kRenderDone);
    ASSERT_EQ(RenderWindowByWeights(paired.Into(paired.frames.dest), paired.window, bits, defaults),
              kRenderDone);
    ASSERT_EQ(paired.frames.dest, today) << "job " << job << " progress " << paired.progress;
  }
}

// Hard-edged frames (easing alone, or any choice but softness) are drawn
// by the row kernels from the walk's runs: on every kernel tier, the same
// bytes as the weights walk and the per-pixel blend give, on every layout.
TEST(ChosenHardEdges, EveryTierDrawsTheWeightsPathsBytes) {
  std::mt19937 random(36);
  RowKernel kernels[8];
  const size_t kernel_count = UsableRowKernels(DetectCpuFeatures(), kernels, 8);
  for (int job = 0; job < 300; ++job) {
    PairedJob paired = MakePairedJob(job, random);
    TransitionChoices chosen = RandomChoices(random);
    chosen.softness = 0;
    if (job % 3 == 0) chosen = Chosen(0, false, 8, kMid, kMid, chosen.easing);  // easing alone
    std::vector<uint8_t> by_weights = paired.frames.dest;
    const uint32_t bits = model::FloatBits(paired.progress);
    ASSERT_EQ(RenderWindowByWeights(paired.Into(by_weights), paired.window, bits, chosen),
              kRenderDone);
    const RowKernel& kernel = kernels[static_cast<size_t>(job) % kernel_count];
    ChooseRowKernel(~kernel.needs);
    // The plain kernel in parts, as a kernel without a runs twin draws.
    std::vector<uint8_t> in_parts = paired.frames.dest;
    ASSERT_EQ(RenderHardEdgedWindowInParts(paired.Into(in_parts), paired.window, bits, chosen),
              kRenderDone);
    ASSERT_EQ(RenderTransitionWindow(paired.Into(paired.frames.dest), paired.window, bits, chosen),
              kRenderDone);
    ChooseRowKernel(0);
    ASSERT_EQ(in_parts, by_weights) << "in parts, job " << job << " kernel " << kernel.name;
    ASSERT_EQ(paired.frames.dest, by_weights)
        << "job " << job << " kernel " << kernel.name << " outer_first " << chosen.outer_first
        << " cells " << chosen.cells << " centre " << chosen.centre_x << "," << chosen.centre_y
        << " easing " << static_cast<int>(chosen.easing) << " progress " << paired.progress;
  }
}

// Patterns too large for the caches (from 24 MiB a frame) draw their rows
// of many runs by blending every block: windows of such patterns, small
// enough to test, hold every tier to the weights walk there too, with many
// cells, both row directions and in place.
TEST(ChosenHardEdges, WindowsOfPatternsBeyondTheCachesDrawTheWeightsPathsBytes) {
  std::mt19937 random(3636);
  auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  RowKernel kernels[8];
  const size_t kernel_count = UsableRowKernels(DetectCpuFeatures(), kernels, 8);
  for (int job = 0; job < 120; ++job) {
    const int pixel_bytes = uniform(0, 2) == 0 ? 3 : 4;
    const PatternWindow pattern{uniform(4000, 8000), uniform(2200, 4400), 0, 0};
    const bool in_place = uniform(0, 3) == 0;
    Frames frames = MakeFrames(uniform(1, 1500), uniform(1, 12), pixel_bytes, uniform(0, 1) * 5,
                               uniform(0, 1) == 1, random);
    const PatternWindow window{pattern.pattern_width, pattern.pattern_height,
                               uniform(0, pattern.pattern_width - frames.width),
                               uniform(0, pattern.pattern_height - frames.height)};
    TransitionChoices chosen = RandomChoices(random);
    chosen.softness = 0;
    chosen.cells = 2 * uniform(5, 32);
    const uint32_t bits =
        model::FloatBits(std::uniform_real_distribution<float>(0.01f, 0.99f)(random));
    auto job_into = [&](std::vector<uint8_t>& dest, const std::vector<uint8_t>& a) {
      const ptrdiff_t at = frames.At(0, 0);
      return TransitionFrames{a.data() + at, frames.b.data() + at, dest.data() + at, frames.width,
                              frames.height, frames.Stride(),      pixel_bytes};
    };
    std::vector<uint8_t> by_weights = in_place ? frames.a : frames.dest;
    const std::vector<uint8_t> a_before = frames.a;
    ASSERT_EQ(RenderWindowByWeights(job_into(by_weights, a_before), window, bits, chosen),
              kRenderDone);
    const RowKernel& kernel = kernels[static_cast<size_t>(job) % kernel_count];
    std::vector<uint8_t>& drawn = in_place ? frames.a : frames.dest;
    ChooseRowKernel(~kernel.needs);
    ASSERT_EQ(RenderTransitionWindow(job_into(drawn, in_place ? frames.a : a_before), window, bits,
                                     chosen),
              kRenderDone);
    ChooseRowKernel(0);
    ASSERT_EQ(drawn, by_weights) << "job " << job << " kernel " << kernel.name << " cells "
                                 << chosen.cells << " window " << window.column_begin << ","
                                 << window.row_begin << " of " << pattern.pattern_width << " x "
                                 << pattern.pattern_height;
  }
}

// The row's side at each pixel: from the changes in pixels (which start
// past the row's start) or from the splits in bytes (which may repeat, and
// lie at the row's start or end).
std::vector<bool> SidesOfChanges(const int32_t* changes, int32_t count, bool first, int32_t width) {
  std::vector<bool> sides(static_cast<size_t>(width));
  int32_t next = 0;
  bool side = first;
  for (int32_t x = 0; x < width; ++x) {
    while (next < count && changes[next] <= x) {
      side = !side;
      ++next;
    }
    sides[static_cast<size_t>(x)] = side;
  }
  return sides;
}

std::vector<bool> SidesOfSplits(const uint32_t* splits, int32_t count, bool first, int32_t width,
                                int32_t pixel_bytes) {
  std::vector<bool> sides(static_cast<size_t>(width));
  int32_t next = 0;
  bool side = first;
  for (int32_t x = 0; x < width; ++x) {
    while (next < count && splits[next] <= static_cast<uint32_t>(x * pixel_bytes)) {
      side = !side;
      ++next;
    }
    sides[static_cast<size_t>(x)] = side;
  }
  return sides;
}

// The cells' splits stepped in lanes, on every tier, give every row the
// sides that the cells' runs give, for windows of random patterns walked
// either way, and their list is in order, inside the row and ended.
TEST(ChosenHardEdges, TheSplitLanesGiveTheRunsSides) {
  std::mt19937 random(3637);
  auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  RowKernel kernels[8];
  const size_t kernel_count = UsableRowKernels(DetectCpuFeatures(), kernels, 8);
  for (int job = 0; job < 300; ++job) {
    const RowKernel& kernel = kernels[static_cast<size_t>(job) % kernel_count];
    ChooseRowKernel(~kernel.needs);
    TransitionChoices chosen = RandomChoices(random);
    chosen.softness = 0;
    const int32_t pixel_bytes = uniform(1, 4);
    const PatternWindow pattern{uniform(8, 700), uniform(8, 300), 0, 0};
    const int32_t width = uniform(1, pattern.pattern_width);
    const int32_t height = uniform(1, pattern.pattern_height);
    const PatternWindow window{pattern.pattern_width, pattern.pattern_height,
                               uniform(0, pattern.pattern_width - width),
                               uniform(0, pattern.pattern_height - height)};
    const int32_t step = uniform(0, 1) == 1 ? 1 : -1;
    const int32_t first_row = window.row_begin + (step > 0 ? 0 : height - 1);
    const FrameBlend blend = BlendOfProgress(model::FloatBits(0.3f), chosen);
    ChosenRowWalk runs(window, width, chosen, blend, first_row, step);
    ChosenRowWalk lanes(window, width, chosen, blend, first_row, step);
    lanes.UseSplitLanes(pixel_bytes);
    int32_t changes[kMaxHardRowChanges];
    uint32_t splits[kHardRowSplitRoom];
    for (int32_t n = 0; n < height; ++n) {
      bool runs_first = false;
      bool lanes_first = false;
      const int32_t change_count = runs.TakeHardRowChanges(changes, &runs_first);
      const int32_t split_count = lanes.TakeHardRowSplits(splits, &lanes_first);
      ASSERT_LE(split_count, kMaxCells);
      ASSERT_EQ(splits[split_count], kEndOfSideChanges);
      ASSERT_TRUE(std::is_sorted(splits, splits + split_count));
      ASSERT_LE(split_count == 0 ? 0 : splits[split_count - 1],
                static_cast<uint32_t>(width * pixel_bytes));
      ASSERT_EQ(SidesOfSplits(splits, split_count, lanes_first, width, pixel_bytes),
                SidesOfChanges(changes, change_count, runs_first, width))
          << "job " << job << " row " << n << " window " << window.column_begin << ","
          << window.row_begin << " " << width << " x " << height << " of " << pattern.pattern_width
          << " x " << pattern.pattern_height << " cells " << chosen.cells << " outer_first "
          << chosen.outer_first << " tier " << kernel.name;
    }
  }
  ChooseRowKernel(0);
}

// Soft frames cut each row into flat stretches for the row kernels and
// ramps for the weighted kernel: on every tier, with streaming stores on the
// 1920 x 1080 frame, in windows of every layout and in place, the model's
// bytes, and nothing around the window touched.
TEST(ChosenSoftness, EveryTierDrawsTheModelsFrames) {
  std::mt19937 random(360);
  RowKernel kernels[8];
  const size_t kernel_count = UsableRowKernels(DetectCpuFeatures(), kernels, 8);
  for (int job = 0; job < 40; ++job) {
    PairedJob paired = MakePairedJob(job, random);
    TransitionChoices chosen = RandomChoices(random);
    const int32_t softnesses[] = {1, 2, 16, 64, 128, 255, 256};
    chosen.softness = softnesses[job % 7];
    const bool in_place = job % 4 == 3;
    std::vector<uint8_t> whole = ModelFrame(paired.frames, in_place, paired.progress, chosen);
    std::vector<uint8_t>& drawn = in_place ? paired.frames.a : paired.frames.dest;
    std::vector<uint8_t> expected = drawn;
    const int32_t row_bytes = paired.w.width * paired.frames.pixel_bytes;
    for (int y = paired.w.y; y < paired.w.y + paired.w.height; ++y) {
      const ptrdiff_t at = paired.frames.At(paired.w.x, y);
      std::copy(whole.begin() + at, whole.begin() + at + row_bytes, expected.begin() + at);
    }
    const RowKernel& kernel = kernels[static_cast<size_t>(job) % kernel_count];
    ChooseRowKernel(~kernel.needs);
    TransitionFrames job_frames = paired.Into(drawn);
    if (in_place) job_frames.src_a = job_frames.dest;
    const int32_t result = RenderTransitionWindow(job_frames, paired.window,
                                                  model::FloatBits(paired.progress), chosen);
    ChooseRowKernel(0);
    ASSERT_EQ(result, kRenderDone);
    ASSERT_EQ(drawn, expected) << "job " << job << " kernel " << kernel.name << " softness "
                               << chosen.softness << " cells " << chosen.cells << " centre "
                               << chosen.centre_x << "," << chosen.centre_y << " in place "
                               << in_place << " progress " << paired.progress;
  }
}

// The curves map a whole percent from 0 to 99 to another. They may repeat a value but not fall,
// and 99 must not reach 100, which would be the end of the transition before the progress gets
// there.
TEST(ChosenEasing, CurvesRiseFromZeroAndStayBelowTheEnd) {
  for (const TransitionEasing easing : {TransitionEasing::kLinear, TransitionEasing::kIn,
                                        TransitionEasing::kOut, TransitionEasing::kInOut}) {
    EXPECT_EQ(EasedPercent(0, easing), 0);
    EXPECT_LE(EasedPercent(99, easing), 99);
    for (int32_t p = 1; p < 100; ++p) {
      EXPECT_GE(EasedPercent(p, easing), EasedPercent(p - 1, easing))
          << "easing " << static_cast<int>(easing) << " at " << p;
    }
  }
  // Each curve's own points, as the rules give them.
  EXPECT_EQ(EasedPercent(50, TransitionEasing::kIn), 25);
  EXPECT_EQ(EasedPercent(10, TransitionEasing::kOut), 19);  // 100 - ceil(8100 / 100)
  EXPECT_EQ(EasedPercent(11, TransitionEasing::kOut), 20);  // 100 - ceil(7921 / 100)
  // 100 - ceil(1 / 100) = 99: rounding the subtracted part up is what keeps this curve below 100.
  EXPECT_EQ(EasedPercent(99, TransitionEasing::kOut), 99);
  // 2 * 49 * 49 / 100 = 48.02, cut to 48; at 50 the curve meets the straight line again.
  EXPECT_EQ(EasedPercent(49, TransitionEasing::kInOut), 48);
  EXPECT_EQ(EasedPercent(50, TransitionEasing::kInOut), 50);
}

// Easing moves the half and the weight, never the end points.
TEST(ChosenEasing, EndPointsAreDecidedOnTheProgressBits) {
  const TransitionChoices eased = Chosen(0, false, 8, kMid, kMid, TransitionEasing::kIn);
  for (float progress : kProgresses) {
    const FrameBlend today = BlendOfProgress(model::FloatBits(progress));
    const FrameBlend chosen = BlendOfProgress(model::FloatBits(progress), eased);
    EXPECT_EQ(chosen.content, today.content) << progress;
  }
  const FrameBlend at_60 = BlendOfProgress(model::FloatBits(0.6f), eased);  // 36
  EXPECT_TRUE(at_60.first_half);
  EXPECT_EQ(at_60.weight_b, WeightOfB(36));
}

TEST(HostChoices, AreTruncatedClampedAndNaNIsTheDefault) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct HostCase {
    double softness, cells, centre_x, centre_y;
    int32_t easing;
    TransitionChoices expected;
  };
  const HostCase cases[] = {
      {0, 8, 0.5, 0.5, 0, TransitionChoices{}},
      {nan, nan, nan, nan, 0, TransitionChoices{}},
      {1, 64, 1, 1, 3, Chosen(256, false, 64, 65536, 65536, TransitionEasing::kInOut)},
      {2, 1e300, 7, inf, 2, Chosen(256, false, 64, 65536, 65536, TransitionEasing::kOut)},
      {-1, -5, -0.1, -inf, 1, Chosen(0, false, 8, 0, 0, TransitionEasing::kIn)},
      // trunc(0.999 * 256) = 255; 9.9 cells -> 8, 11 -> 10, 63.5 -> 62.
      {0.999, 9.9, 0.25, 0.75, 4, Chosen(255, false, 8, 16384, 49152, kLinear)},
      {0.5, 11, 1.0 / 3, 0.1, -1, Chosen(128, false, 10, 21845, 6553, kLinear)},
      {1e-9, 63.5, 0.999999, 1e-300, 0, Chosen(0, false, 62, 65535, 0, kLinear)},
  };
  for (const HostCase& c : cases) {
    for (bool outer_first : {false, true}) {
      const PictureChoices got = PictureChoicesFromHostValues(c.softness, outer_first, c.cells,
                                                              c.centre_x, c.centre_y, c.easing);
      PictureChoices expected = PictureOf(c.expected);
      expected.outer_first = outer_first;
      EXPECT_EQ(got.softness, expected.softness) << c.softness;
      EXPECT_EQ(got.outer_first, expected.outer_first);
      EXPECT_EQ(got.cells, expected.cells) << c.cells;
      EXPECT_EQ(got.centre_x, expected.centre_x) << c.centre_x;
      EXPECT_EQ(got.centre_y_from_top, expected.centre_y_from_top) << c.centre_y;
      EXPECT_EQ(got.easing, expected.easing) << c.easing;
      EXPECT_TRUE(ChoicesAreValid(PatternChoicesOf(got)));
      EXPECT_EQ(ChoicesAreDefault(PatternChoicesOf(got)),
                ChoicesAreDefault(PatternChoicesOf(expected)));
    }
  }
  EXPECT_TRUE(
      ChoicesAreDefault(PatternChoicesOf(PictureChoicesFromHostValues(0, false, 9, 0.5, 0.5, 7))));
}

// Choices out of their ranges are refused like a job the renderer cannot
// draw: nothing written.
TEST(ChosenRefusals, InvalidChoicesAndPatternsWriteNothing) {
  std::mt19937 random(5);
  const TransitionChoices invalid[] = {
      Chosen(-1, false, 8, kMid, kMid, kLinear),
      Chosen(257, false, 8, kMid, kMid, kLinear),
      Chosen(0, false, 7, kMid, kMid, kLinear),
      Chosen(0, false, 9, kMid, kMid, kLinear),
      Chosen(0, false, 6, kMid, kMid, kLinear),
      Chosen(0, false, 66, kMid, kMid, kLinear),
      Chosen(0, false, 8, -1, kMid, kLinear),
      Chosen(0, false, 8, kMid, 65537, kLinear),
      Chosen(0, false, 8, kMid, kMid, static_cast<TransitionEasing>(4)),
  };
  for (const TransitionChoices& choices : invalid) {
    for (float progress : {0.0f, 0.3f, 1.0f}) {
      Frames frames = MakeFrames(16, 16, 4, 0, false, random);
      const std::vector<uint8_t> before = frames.dest;
      EXPECT_EQ(DrawWindow(frames, false, Window{0, 0, 16, 16}, progress, choices), kRenderRefused);
      EXPECT_EQ(frames.dest, before);
    }
  }
  const TransitionChoices soft = Chosen(100, true, 12, 1000, 2000, TransitionEasing::kIn);
  Frames frames = MakeFrames(7, 20, 4, 0, false, random);
  const std::vector<uint8_t> before = frames.dest;
  EXPECT_EQ(DrawWindow(frames, false, Window{0, 0, 7, 20}, 0.4f, soft), kRenderRefused);
  const ptrdiff_t at = frames.At(0, 0);
  const TransitionFrames outside{frames.a.data() + at,
                                 frames.b.data() + at,
                                 frames.dest.data() + at,
                                 5,
                                 5,
                                 frames.Stride(),
                                 4};
  EXPECT_EQ(RenderTransitionWindow(outside, PatternWindow{7, 20, 3, 0}, 0x3e000000u, soft),
            kRenderRefused);
  EXPECT_EQ(frames.dest, before);
}

// The grid at the default centre and 8 cells is today's band split.
TEST(ChosenGrid, DefaultBandsAreTodays) {
  for (int32_t extent : {8, 9, 15, 16, 17, 99, 1080, 1920, 65535, 1 << 30}) {
    for (int32_t band = 0; band <= 8; ++band) {
      // The general rule, with the 8-cell default's shortcut out of reach.
      const int64_t general = int64_t{extent} * (int64_t{kMid} * band) / (int64_t{65536} * 4);
      EXPECT_EQ(BandStart(extent, band), general) << extent;
      EXPECT_EQ(BandStart(extent, band, 8, kMid), general) << extent;
    }
  }
  EXPECT_EQ(BandStart(std::numeric_limits<int32_t>::max(), 64, 64, 65536),
            std::numeric_limits<int32_t>::max());
  EXPECT_EQ(BandStart(std::numeric_limits<int32_t>::max(), 32, 64, 0), 0);
}

// Softness leaves no seam: neighbouring pixels' weights differ by no more
// than the ramp's own slope allows, across cell edges, the corners the
// lines pass through and the centre lines.
TEST(ChosenSoftness, NeighbouringWeightsDifferByTheRampsSlopeAlone) {
  // Cells of 40 pixels: from one pixel to the next, within a cell or across
  // its edge, the distance to the nearest line moves by 65536 / 40 at most.
  const int32_t size = 320;
  const int32_t most_u_step = 1640;
  for (const int32_t softness : {64, 256}) {
    for (const bool outer_first : {false, true}) {
      const TransitionChoices choices = Chosen(softness, outer_first, 8, kMid, kMid, kLinear);
      for (const float progress : {0.2f, 0.7f}) {
        const FrameBlend blend = BlendOfProgress(model::FloatBits(progress), choices);
        const SideWeights sides = SideWeightsOfBlend(blend);
        // Weight per unit of u, times the most u moves between pixels, and
        // one for the floor.
        const int32_t most =
            (sides.first_side - sides.other_side) * most_u_step / (kMaxSoftness * softness) + 2;
        RowWeights walk(PatternWindow{size, size, 0, 0}, size, choices, blend, 0);
        std::vector<uint16_t> above(size), row(size);
        for (int32_t y = 0; y < size; ++y) {
          walk.TakeRow(row.data());
          for (int32_t x = 0; x < size; ++x) {
            if (x > 0) {
              ASSERT_LE(std::abs(row[x] - row[x - 1]), most) << x << "," << y;
            }
            if (y > 0) {
              ASSERT_LE(std::abs(row[x] - above[x]), most) << x << "," << y;
            }
          }
          std::swap(above, row);
        }
      }
    }
  }
}

// The centre is a point, not a line: the pixels around it take their side's
// whole weight, with no ramp there (a dot at the centre of every soft frame
// once). The centre diamond fades in first, or last with the outer ring
// first.
TEST(ChosenSoftness, TheCentreHasNoRampOfItsOwn) {
  const int32_t size = 320;
  for (const int32_t softness : {64, 256}) {
    for (const bool outer_first : {false, true}) {
      const TransitionChoices choices = Chosen(softness, outer_first, 8, kMid, kMid, kLinear);
      const FrameBlend blend = BlendOfProgress(model::FloatBits(0.3f), choices);
      const SideWeights sides = SideWeightsOfBlend(blend);
      const int32_t centre_weight = outer_first ? sides.other_side : sides.first_side;
      RowWeights walk(PatternWindow{size, size, 0, size / 2 - 2}, size, choices, blend,
                      size / 2 - 2);
      std::vector<uint16_t> row(size);
      for (int32_t y = size / 2 - 2; y < size / 2 + 2; ++y) {
        walk.TakeRow(row.data());
        for (int32_t x = size / 2 - 2; x < size / 2 + 2; ++x) {
          EXPECT_EQ(row[x], centre_weight)
              << softness << (outer_first ? " outer first " : " ") << x << "," << y;
        }
      }
    }
  }
}

// The top-down layer takes the picture's centre (0 = top) and the model
// draws the pattern bottom-up: its centre is 65536 minus the picture's.
TEST(ChosenTopDown, PictureCentreIsFlippedIntoThePatternsRowOrder) {
  std::mt19937 random(16);
  const int width = 72, height = 40;
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  std::vector<uint8_t> a(bytes), b(bytes);
  for (auto& byte : a) byte = static_cast<uint8_t>(random());
  for (auto& byte : b) byte = static_cast<uint8_t>(random());
  for (const int32_t picture_y : {0, 10000, 32768, 60000, 65536}) {
    const TransitionChoices numbers = Chosen(40, false, 10, 20000, picture_y, kLinear);
    const PictureChoices picture = PictureOf(numbers);
    TopDownTransition transition;
    transition.width = width;
    transition.height = height;
    std::vector<uint8_t> out(bytes);
    DrawTopDownTransition(transition, a.data(), b.data(), out.data(), 0.3, picture);
    // The model on the frames turned bottom-up, and back.
    const std::vector<uint8_t> up_a = model::FlippedRgba(a.data(), width, height);
    const std::vector<uint8_t> up_b = model::FlippedRgba(b.data(), width, height);
    std::vector<uint8_t> up(bytes);
    model::Choices pattern = ModelChoices(numbers);
    pattern.centre_y = 65536 - picture_y;
    model::DrawChosenRegion(up.data(), up_a.data(), up_b.data(), width, height, width * 4, 4, 0.3f,
                            pattern);
    EXPECT_EQ(out, model::FlippedRgba(up.data(), width, height)) << picture_y;
    const TransitionChoices from_host = PatternChoicesOf(PictureChoicesFromHostValues(
        40 / 256.0, false, 10, 20000 / 65536.0, picture_y / 65536.0, 0));
    EXPECT_EQ(from_host.centre_y, 65536 - picture_y);
  }
}

}  // namespace
