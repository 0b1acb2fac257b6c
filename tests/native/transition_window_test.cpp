// SPDX-License-Identifier: MIT
// Windows of the pattern: every window gives the bytes of the whole-region
// frame at its pixels and leaves every other byte of the buffers alone;
// the row sides that adapters read are the model's sides.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "diamond/kernels.h"
#include "diamond/progress.h"
#include "diamond/transition.h"
#include "diamond_model.h"
#include "diamond_renderer.h"
#include "job_cases.h"
#include "pattern_buffers.h"
#include "row_sides.h"

using diamond::BlendOfProgress;
using diamond::ChooseRowKernel;
using diamond::DetectCpuFeatures;
using diamond::DiamondRow;
using diamond::DiamondRow_C;
using diamond::FrameBlend;
using diamond::FrameContent;
using diamond::kRenderDone;
using diamond::kRenderRefused;
using diamond::kRowSideChanges;
using diamond::OnFirstHalfSide;
using diamond::PatternWindow;
using diamond::RenderDiamondWindow;
using diamond::RenderTransitionWindow;
using diamond::RowKernel;
using diamond::RowSides;
using diamond::RowStores;
using diamond::StreamsRegion;
using diamond::TransitionFrames;
using diamond::UsableRowKernels;
using diamond::WindowRowSides;

namespace {

// UsableRowKernels returns how many entries it filled, and that count ends the copied range, so
// unfilled slots of the array never reach the tests. The array holds at most 8 tiers.
std::vector<RowKernel> Kernels() {
  RowKernel kernels[8];
  return std::vector<RowKernel>(kernels,
                                kernels + UsableRowKernels(DetectCpuFeatures(), kernels, 8));
}

// The model's whole-region frame, from the buffers as they are.
std::vector<uint8_t> ModelFrame(const PatternBuffers& buffers, const std::vector<uint8_t>& a,
                                float progress) {
  // Starting from a copy of the destination keeps the bytes the model does not draw, such as row
  // padding, equal to what a correct drawing leaves there.
  std::vector<uint8_t> whole = buffers.dest;
  // The three buffers share one layout, so a single byte offset finds pixel (0, 0) in each. It
  // need not be 0: with a negative stride the first row lies at the highest addresses.
  const ptrdiff_t first = buffers.At(0, 0);
  model::DrawRegion(whole.data() + first, a.data() + first, buffers.b.data() + first, buffers.width,
                    buffers.height, buffers.Stride(), buffers.pixel_bytes, progress);
  return whole;
}

// In pattern pixels: x and y are the first column and row, and x + width and y + height are one
// past the last. Width and height may be 0.
struct Window {
  int x, y, width, height;
};

// The destination after drawing the window: the model's frame at the
// window's pixels, the destination as it was everywhere else.
std::vector<uint8_t> ExpectedAfterWindow(const PatternBuffers& buffers,
                                         const std::vector<uint8_t>& whole, const Window& w) {
  std::vector<uint8_t> expected = buffers.dest;
  for (int y = w.y; y < w.y + w.height; ++y) {
    const ptrdiff_t at = buffers.At(w.x, y);
    // Copied row by row, since the bytes between two window rows must stay the destination's. A
    // window 40 wide at 3 bytes a pixel copies 120 bytes a row; an empty window copies none.
    std::copy(whole.begin() + at, whole.begin() + at + ptrdiff_t{w.width} * buffers.pixel_bytes,
              expected.begin() + at);
  }
  return expected;
}

// The destination and A come as separate pointers so that a caller can pass the same one for both
// and draw in place. B is taken from the buffers.
int32_t DrawWindow(PatternBuffers& buffers, uint8_t* dest, const uint8_t* a, const Window& w,
                   float progress) {
  const ptrdiff_t at = buffers.At(w.x, w.y);
  const TransitionFrames frames{a + at,   buffers.b.data() + at, dest + at,          w.width,
                                w.height, buffers.Stride(),      buffers.pixel_bytes};
  // The frame pointers already start at the window's corner, so the pattern's full size and the
  // corner's position go along separately: the diamonds are those of the whole pattern, not of the
  // window.
  const PatternWindow window{buffers.width, buffers.height, w.x, w.y};
  return RenderTransitionWindow(frames, window, model::FloatBits(progress));
}

// The bounds of uniform are inclusive at both ends. Draws 3 to 5 all reach the default case, so
// about half of the windows have any size from one pixel to the whole pattern.
Window RandomWindow(int width, int height, std::mt19937& random) {
  auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  Window w{};
  // Small windows (down to one pixel and empty), whole rows, whole columns.
  switch (uniform(0, 5)) {
    case 0:
      // At most 3 x 3, which fits every pattern the callers make, as their sides are at least 8.
      w.width = uniform(0, 3);
      w.height = uniform(0, 3);
      break;
    case 1:
      w.width = width;
      w.height = uniform(1, height);
      break;
    case 2:
      w.width = uniform(1, width);
      w.height = height;
      break;
    default:
      w.width = uniform(1, width);
      w.height = uniform(1, height);
      break;
  }
  // The size has to be settled before the corner, which is then picked from the room left over. A
  // full-width window gets x = 0; an empty one in a pattern 20 wide may get x = 20, just past the
  // last column.
  w.x = uniform(0, width - w.width);
  w.y = uniform(0, height - w.height);
  return w;
}

// Three draws in eight give exactly 0, 1 or 0.5, the end points and the switch between the halves,
// which a uniform draw would hardly ever hit.
float RandomProgress(std::mt19937& random) {
  switch (random() % 8) {
    case 0:
      return 0.0f;
    case 1:
      return 1.0f;
    case 2:
      return 0.5f;
    default:
      return std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
  }
}

struct Layout {
  int pixel_bytes;
  bool top_down;
  int padding;
};
const Layout kLayouts[] = {{4, true, 0},  {4, false, 0}, {4, true, 12},
                           {3, false, 5}, {3, true, 1},  {3, false, 0}};

// Random windows of random patterns, each drawn with every kernel tier into
// the same destination: the model's frame at the window, every other byte
// of all three buffers as it was. In place (the destination is A) too.
TEST(TransitionWindow, RandomWindowsMatchTheWholeFrame) {
  // A fixed seed repeats the same patterns and windows on every run, so a failure can be
  // reproduced.
  std::mt19937 random(1811);
  const std::vector<RowKernel> kernels = Kernels();
  for (const Layout& layout : kLayouts) {
    for (int n = 0; n < 30; ++n) {
      // Sides start at 8, the smallest the renderer accepts. Every third pattern may be up to 307
      // wide, the others up to 67, which keeps the run short while still giving long rows.
      const int width = 8 + static_cast<int>(random() % (n % 3 == 0 ? 300 : 60));
      const int height = 8 + static_cast<int>(random() % (n % 4 == 0 ? 200 : 50));
      const float progress = RandomProgress(random);
      const bool in_place = n % 7 == 3;
      const PatternBuffers pristine =
          MakeBuffers(width, height, layout.pixel_bytes, layout.padding, layout.top_down, random);
      // In place, A's pixels are those the destination holds before drawing, so the model must
      // read them from there.
      const std::vector<uint8_t>& a_before = in_place ? pristine.dest : pristine.a;
      const std::vector<uint8_t> whole = ModelFrame(pristine, a_before, progress);
      for (int k = 0; k < 4; ++k) {
        const Window w = RandomWindow(width, height, random);
        const std::vector<uint8_t> expected = ExpectedAfterWindow(pristine, whole, w);
        for (const RowKernel& kernel : kernels) {
          // The mask has a bit set for every CPU feature this tier does not need. The choice
          // outlasts the call, so the test ends with ChooseRowKernel(0).
          ChooseRowKernel(~kernel.needs);
          // Each tier draws into a fresh copy, otherwise it could pass on bytes an earlier tier
          // wrote. The pointer to A must be taken from this copy too, or the in-place case would
          // not be in place.
          PatternBuffers buffers = pristine;
          const uint8_t* a = in_place ? buffers.dest.data() : buffers.a.data();
          ASSERT_EQ(DrawWindow(buffers, buffers.dest.data(), a, w, progress), kRenderDone);
          const std::string what =
              std::to_string(width) + "x" + std::to_string(height) + " window " +
              std::to_string(w.x) + "," + std::to_string(w.y) + " " + std::to_string(w.width) +
              "x" + std::to_string(w.height) + " @" + std::to_string(progress) + " kernel " +
              kernel.name + " pixel bytes " + std::to_string(layout.pixel_bytes) +
              (layout.top_down ? " top-down" : "") + (in_place ? " in place" : "");
          ASSERT_EQ(buffers.dest, expected) << what;
          // In place the renderer is given the destination as A, so buffers.a takes no part in the
          // drawing.
          if (!in_place) {
            ASSERT_EQ(buffers.a, pristine.a) << what;
          }
          ASSERT_EQ(buffers.b, pristine.b) << what;
        }
      }
    }
  }
  ChooseRowKernel(0);
}

// A pattern large enough for streaming stores: a window of its middle, and
// its rows split in two, each drawn on its own, in both pixel sizes.
TEST(TransitionWindow, WindowsOfAStreamedPatternMatchTheWholeFrame) {
  std::mt19937 random(4);
  for (const Layout& layout : {Layout{3, false, 0}, Layout{4, true, 0}}) {
    PatternBuffers pristine =
        MakeBuffers(1200, 1200, layout.pixel_bytes, 0, layout.top_down, random);
    // Makes sure the size really selects streaming. If the threshold rose above this pattern, the
    // test would stop here instead of quietly covering ordinary stores only.
    ASSERT_TRUE(StreamsRegion(1200, 1200, layout.pixel_bytes));
    const std::vector<uint8_t> whole = ModelFrame(pristine, pristine.a, 0.7f);
    for (const RowKernel& kernel : Kernels()) {
      ChooseRowKernel(~kernel.needs);
      PatternBuffers buffers = pristine;
      // Ends at column 850 and row 878, so there are pixels to leave alone on all four sides. At 3
      // bytes a pixel its rows start 999 bytes into the pattern's rows, an odd offset.
      const Window middle{333, 101, 517, 777};
      ASSERT_EQ(DrawWindow(buffers, buffers.dest.data(), buffers.a.data(), middle, 0.7f),
                kRenderDone);
      ASSERT_EQ(buffers.dest, ExpectedAfterWindow(pristine, whole, middle)) << kernel.name;
      buffers = pristine;
      // Both parts go into the same buffer with no reset between them, so the second must also
      // leave the first one's rows intact. 601 + 599 covers all 1200 rows.
      for (const Window& half : {Window{0, 0, 1200, 601}, Window{0, 601, 1200, 599}}) {
        ASSERT_EQ(DrawWindow(buffers, buffers.dest.data(), buffers.a.data(), half, 0.7f),
                  kRenderDone);
      }
      ASSERT_EQ(buffers.dest, ExpectedAfterWindow(pristine, whole, Window{0, 0, 1200, 1200}))
          << kernel.name;
    }
  }
  ChooseRowKernel(0);
}

// Global because a row function receives only the row and has no other place to record it. Cleared
// before each drawing.
std::vector<const uint8_t*> g_rows_drawn;

// Notes the row's address, then draws it with the plain C kernel, so one drawing serves both the
// order check and the byte check.
void RecordRow(const DiamondRow& row) {
  g_rows_drawn.push_back(row.dest);
  DiamondRow_C(row);
}

// Each row of a window once, from the lowest address up, whichever way the
// stride goes: a walk from the highest address down is several times
// slower once a frame leaves the caches. The bytes are the model's.
TEST(TransitionWindow, RowsAreDrawnInAscendingAddressOrder) {
  std::mt19937 random(9);
  for (const Layout& layout : kLayouts) {
    PatternBuffers buffers =
        MakeBuffers(90, 70, layout.pixel_bytes, layout.padding, layout.top_down, random);
    const std::vector<uint8_t> whole = ModelFrame(buffers, buffers.a, 0.3f);
    for (const Window& w : {Window{0, 0, 90, 70}, Window{5, 9, 40, 33}, Window{0, 69, 90, 1}}) {
      PatternBuffers drawn = buffers;
      const ptrdiff_t at = drawn.At(w.x, w.y);
      const TransitionFrames frames{
          drawn.a.data() + at, drawn.b.data() + at, drawn.dest.data() + at, w.width, w.height,
          drawn.Stride(),      drawn.pixel_bytes};
      g_rows_drawn.clear();
      // The half and weight are passed directly and must agree with the 0.3 of the model's frame:
      // 30 percent is below 50, hence the first half.
      RenderDiamondWindow(frames, PatternWindow{90, 70, w.x, w.y}, true, model::WeightB(30),
                          RecordRow, RowStores::kOrdinary);
      std::vector<const uint8_t*> expected;
      for (int y = 0; y < w.height; ++y) expected.push_back(frames.dest + y * frames.stride);
      // Top-down rows have a negative stride, so the list built from row 0 on runs from high to
      // low addresses and is turned round. Comparing whole lists also catches a row drawn twice or
      // left out.
      if (layout.top_down) std::reverse(expected.begin(), expected.end());
      EXPECT_EQ(g_rows_drawn, expected)
          << layout.pixel_bytes << (layout.top_down ? " top-down" : "");
      EXPECT_EQ(drawn.dest, ExpectedAfterWindow(buffers, whole, w));
    }
  }
}

// The sides of every row of random windows, started at any row and walked
// either way across band boundaries, against the model pixel by pixel.
TEST(WindowRowSides, MatchTheModelFromAnyRowEitherWay) {
  std::mt19937 random(77);
  for (int n = 0; n < 400; ++n) {
    const int width = 8 + static_cast<int>(random() % (n % 5 == 0 ? 400 : 40));
    const int height = 8 + static_cast<int>(random() % (n % 3 == 0 ? 300 : 40));
    const Window w = RandomWindow(width, height, random);
    // Without this, a height of 0 would make the remainder below divide by zero.
    if (w.width == 0 || w.height == 0) continue;
    const int step = n % 2 == 0 ? +1 : -1;
    const int first = w.y + static_cast<int>(random() % w.height);
    // Counts the rows from first to the window's edge in the walking direction, both included.
    // With y = 10, height 5 and first = 12, going down gives 15 - 12 = 3 rows (12, 13, 14) and
    // going up 12 - 10 + 1 = 3 (12, 11, 10).
    const int rows = step > 0 ? w.y + w.height - first : first - w.y + 1;
    const PatternWindow window{width, height, w.x, w.y};
    WindowRowSides sides(window, w.width, first, step);
    for (int r = 0; r < rows; ++r) {
      const int y = first + r * step;
      RowSides row{};
      // Each call gives the next row of the walk, so TakeRow must run exactly once per r to stay
      // in step with y.
      sides.TakeRow(&row);
      for (int k = 1; k < kRowSideChanges; ++k) {
        // Equal neighbours are allowed. As the changes never decrease, checking the last one
        // against the width bounds them all.
        ASSERT_LE(row.change[k - 1], row.change[k]);
      }
      ASSERT_LE(row.change[kRowSideChanges - 1], static_cast<size_t>(w.width));
      for (int x = 0; x < w.width; ++x) {
        // The sides count columns from the window's left edge, while the model counts them from
        // the pattern's, hence w.x + x.
        ASSERT_EQ(OnFirstHalfSide(row, static_cast<size_t>(x)),
                  model::OnFirstHalfSide(width, height, w.x + x, y))
            << width << "x" << height << " window " << w.x << "," << w.y << " " << w.width << "x"
            << w.height << " row " << y << " column " << w.x + x << " step " << step;
      }
    }
  }
}

TEST(BlendOfProgress, FollowsTheEndPointsPercentAndWeights) {
  struct Case {
    float progress;
    FrameContent content;
    bool first_half;
    int32_t weight_b;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  // NaN of either sign and everything up to 0 show A; 1 and above show B. Between them the weight
  // follows the whole percent, cut off: 0.29f lies just under 0.29, so it counts as 28, and 28/50
  // of 255 is 142.8, rounded to 143. In the second half 50 is taken off first: 0.7f counts as 69,
  // and 19/50 of 255 is 96.9, giving 97.
  const Case cases[] = {
      {0.0f, FrameContent::kSourceA, false, 0},
      {-0.0f, FrameContent::kSourceA, false, 0},
      {-1e-30f, FrameContent::kSourceA, false, 0},
      {-infinity, FrameContent::kSourceA, false, 0},
      {nan, FrameContent::kSourceA, false, 0},
      {testjobs::FloatFromBits(0xFFC00001u), FrameContent::kSourceA, false, 0},
      {1.0f, FrameContent::kSourceB, false, 0},
      {1.5f, FrameContent::kSourceB, false, 0},
      {infinity, FrameContent::kSourceB, false, 0},
      {testjobs::FloatFromBits(1), FrameContent::kDiamonds, true, 0},
      {0.01f, FrameContent::kDiamonds, true, 0},
      {0.2f, FrameContent::kDiamonds, true, 102},
      {0.29f, FrameContent::kDiamonds, true, 143},
      {0.49f, FrameContent::kDiamonds, true, 250},
      {0.5f, FrameContent::kDiamonds, false, 0},
      {0.7f, FrameContent::kDiamonds, false, 97},
      {0.99999994f, FrameContent::kDiamonds, false, 250},
  };
  for (const Case& c : cases) {
    const FrameBlend blend = BlendOfProgress(model::FloatBits(c.progress));
    EXPECT_EQ(blend.content, c.content) << c.progress;
    EXPECT_EQ(blend.first_half, c.first_half) << c.progress;
    EXPECT_EQ(blend.weight_b, c.weight_b) << c.progress;
  }
  // Positive floats sort as their bit patterns do, so this climbs from 0.0078125 to just under 1
  // in some 60,000 steps, each compared with the model.
  for (uint32_t bits = 0x3C000000; bits < 0x3F800000; bits += 977) {
    const int percent = model::Percent(testjobs::FloatFromBits(bits));
    const FrameBlend blend = BlendOfProgress(bits);
    ASSERT_EQ(blend.first_half, percent < 50) << bits;
    ASSERT_EQ(blend.weight_b, model::WeightB(percent)) << bits;
  }
}

// Windows that do not lie in the pattern, and patterns under 8 x 8: refused
// with nothing written. Empty windows inside: done, nothing written.
TEST(TransitionWindow, RefusesWindowsOutsideThePatternWithNothingWritten) {
  struct Case {
    const char* name;
    PatternWindow window;
    int width, height;
    int32_t result;
  };
  // Each pattern window reads pattern width, pattern height, x, y. Past the right edge: 13 + 8 =
  // 21 exceeds 20. The wrapping sum, 0x7FFFFFF0 + 0x20, does not fit a signed 32-bit integer, and
  // 0x20000000 pixels of 4 bytes make the 2^31-byte row. The empty window's corner at (20, 20) is
  // still inside.
  const Case cases[] = {
      {"pattern 7 wide", {7, 20, 0, 0}, 7, 8, kRenderRefused},
      {"pattern 7 high", {20, 7, 0, 0}, 8, 7, kRenderRefused},
      {"pattern negative", {-20, 20, 0, 0}, 4, 4, kRenderRefused},
      {"past the right edge", {20, 20, 13, 0}, 8, 8, kRenderRefused},
      {"past the last row", {20, 20, 0, 13}, 8, 8, kRenderRefused},
      {"left of the pattern", {20, 20, -1, 0}, 8, 8, kRenderRefused},
      {"before the first row", {20, 20, 0, -1}, 8, 8, kRenderRefused},
      {"negative width", {20, 20, 5, 5}, -1, 8, kRenderRefused},
      {"negative height", {20, 20, 5, 5}, 8, -1, kRenderRefused},
      {"wrapping column sum", {20, 20, 0x7FFFFFF0, 0}, 0x20, 8, kRenderRefused},
      {"pattern row of 2^31 bytes", {0x20000000, 20, 0, 0}, 8, 8, kRenderRefused},
      {"empty window", {20, 20, 20, 20}, 0, 0, kRenderDone},
      {"no columns", {20, 20, 3, 3}, 0, 8, kRenderDone},
      {"no rows", {20, 20, 3, 3}, 8, 0, kRenderDone},
  };
  for (const Case& c : cases) {
    // These values reach A alone, both halves and B alone, so the result must not depend on what
    // the frame would show.
    for (float progress : {0.0f, 0.3f, 0.8f, 1.0f}) {
      // The fills differ so that a stray write shows: a copy or blend of 1 and 2 cannot give the
      // destination's 3.
      std::vector<uint8_t> a(4 * 20 * 20, 1), b(4 * 20 * 20, 2), dest(4 * 20 * 20, 3);
      const TransitionFrames frames{a.data(), b.data(), dest.data(), c.width, c.height, 80, 4};
      EXPECT_EQ(RenderTransitionWindow(frames, c.window, model::FloatBits(progress)), c.result)
          << c.name;
      EXPECT_EQ(dest, std::vector<uint8_t>(4 * 20 * 20, 3)) << c.name;
    }
  }
}

}  // namespace
