// SPDX-License-Identifier: MIT
// Frames drawn on several threads, band by band: the bytes of the model's
// whole frame, and of one thread, at every thread count and kernel tier.
#include "transition_threads.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "diamond/kernels.h"
#include "diamond/transition.h"
#include "diamond_model.h"
#include "diamond_renderer.h"

using diamond::ChooseRowKernel;
using diamond::DetectCpuFeatures;
using diamond::kRenderDone;
using diamond::kRenderRefused;
using diamond::RenderTransition;
using diamond::RowBandStart;
using diamond::RowKernel;
using diamond::StreamsRegion;
using diamond::TransitionFrames;
using diamond::UsableRowKernels;

namespace {

// UsableRowKernels fills the array and returns how many entries it wrote; only that many are
// copied out, so the unfilled tail never reaches a test.
std::vector<RowKernel> Kernels() {
  RowKernel kernels[8];
  return std::vector<RowKernel>(kernels,
                                kernels + UsableRowKernels(DetectCpuFeatures(), kernels, 8));
}

// `padding` is the count of extra bytes after each row's pixels. `top_down` puts the first row at
// the end of the buffer, with the later rows at falling addresses.
struct ThreadCase {
  int width, height, pixel_bytes, padding;
  bool top_down, in_place;
  float progress;
};

// `row_bytes` stays positive whatever the direction, and FramesOf gives the stride its sign.
// `first` is the byte offset of the region's first row, the same in all three buffers.
struct CaseBuffers {
  ptrdiff_t row_bytes, first;
  std::vector<uint8_t> a, b, dest;
};

CaseBuffers MakeBuffers(const ThreadCase& c, std::mt19937& random) {
  CaseBuffers buffers;
  buffers.row_bytes = ptrdiff_t{c.width} * c.pixel_bytes + c.padding;
  // For 9 x 11 pixels of 3 bytes with 1 byte of padding, a row is 28 bytes; top-down, the first
  // row starts at 28 * 10 = 280 in a buffer of 308.
  buffers.first = c.top_down ? buffers.row_bytes * (c.height - 1) : 0;
  for (auto* frame : {&buffers.a, &buffers.b, &buffers.dest}) {
    frame->resize(static_cast<size_t>(buffers.row_bytes) * c.height);
    // The padding gets random bytes too, so a stray write between rows shows up when whole buffers
    // are compared.
    for (auto& byte : *frame) byte = static_cast<uint8_t>(random());
  }
  if (c.in_place) buffers.dest = buffers.a;
  return buffers;
}

// The case's region in its buffers, rows in the case's direction.
TransitionFrames FramesOf(const ThreadCase& c, CaseBuffers& buffers) {
  const ptrdiff_t stride = c.top_down ? -buffers.row_bytes : buffers.row_bytes;
  // In place, source A is the destination buffer itself, and `buffers.a` is not handed to the
  // renderer. The pointers borrow from `buffers`, which must outlive the returned frames.
  const uint8_t* a = (c.in_place ? buffers.dest.data() : buffers.a.data()) + buffers.first;
  return TransitionFrames{a,
                          buffers.b.data() + buffers.first,
                          buffers.dest.data() + buffers.first,
                          c.width,
                          c.height,
                          stride,
                          c.pixel_bytes};
}

// Every byte of the three buffers after drawing on `threads` threads.
CaseBuffers DrawOnThreads(const ThreadCase& c, CaseBuffers buffers, TransitionThreads& threads) {
  // `buffers` is a copy taken by value, so the caller's stay undrawn for the model to start from.
  // EXPECT is used because a gtest ASSERT cannot return from a function that has a result.
  EXPECT_EQ(threads.Render(FramesOf(c, buffers), model::FloatBits(c.progress)), kRenderDone);
  return buffers;
}

// Takes the buffers as they were before any drawing. Starting from a copy of the destination keeps
// the bytes the model does not write equal to the originals.
std::vector<uint8_t> ModelDest(const ThreadCase& c, const CaseBuffers& buffers) {
  std::vector<uint8_t> dest = buffers.dest;
  const std::vector<uint8_t>& a = c.in_place ? dest : buffers.a;
  // In place, `a` is `dest` itself, so the model reads from a copy made before its first write and
  // never sees its own output.
  const std::vector<uint8_t> a_copy = a;
  const ptrdiff_t stride = c.top_down ? -buffers.row_bytes : buffers.row_bytes;
  model::DrawRegion(dest.data() + buffers.first, a_copy.data() + buffers.first,
                    buffers.b.data() + buffers.first, c.width, c.height, stride, c.pixel_bytes,
                    c.progress);
  return dest;
}

std::string Describe(const ThreadCase& c, int threads, const char* kernel) {
  return std::to_string(c.width) + "x" + std::to_string(c.height) + " px " +
         std::to_string(c.pixel_bytes) + " pad " + std::to_string(c.padding) +
         (c.top_down ? " top-down" : "") + (c.in_place ? " in place" : "") + " @" +
         std::to_string(c.progress) + " threads " + std::to_string(threads) + " kernel " + kernel;
}

// Heights that split evenly and not, fewer rows than threads, both pixel
// sizes and row directions, in place, end points; then random ones.
std::vector<ThreadCase> Cases() {
  std::vector<ThreadCase> cases = {
      {64, 64, 4, 0, true, false, 0.3f},   {64, 64, 3, 0, false, false, 0.8f},
      {100, 37, 4, 0, true, false, 0.49f}, {37, 101, 3, 5, false, false, 0.51f},
      {8, 8, 4, 0, true, false, 0.3f},     {9, 11, 3, 1, true, false, 0.7f},
      {50, 13, 4, 12, false, true, 0.6f},  {50, 13, 3, 0, true, true, 0.2f},
      {30, 20, 4, 0, true, false, 0.0f},   {30, 20, 3, 3, false, false, 1.0f},
      {30, 20, 4, 0, false, true, 1.0f},   {160, 112, 3, 0, false, false, 0.29f},
  };
  std::mt19937 random(18);
  for (int n = 0; n < 24; ++n) {
    ThreadCase c{};
    // 8 to 257 pixels, and the same for the height: 8 is the smallest side that is drawn, as the
    // refusal test below shows with 7.
    c.width = 8 + static_cast<int>(random() % 250);
    c.height = 8 + static_cast<int>(random() % 250);
    c.pixel_bytes = n % 2 == 0 ? 3 : 4;
    c.padding = static_cast<int>(random() % 6);
    c.top_down = random() % 2 == 0;
    c.in_place = random() % 5 == 0;
    c.progress = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
    cases.push_back(c);
  }
  return cases;
}

TEST(TransitionThreads, EveryThreadCountGivesTheModelFrame) {
  std::mt19937 random(3);
  const std::vector<ThreadCase> cases = Cases();
  for (const RowKernel& kernel : Kernels()) {
    // Masking out what this kernel needs makes it the chosen one. The choice is global, so it
    // holds for every frame until the next call.
    ChooseRowKernel(~kernel.needs);
    for (int count : {1, 2, 3, 5, 8, 13}) {
      TransitionThreads threads(count);
      ASSERT_EQ(threads.bands(), count);
      // One worker fewer than bands: a count of 1 has no workers at all.
      ASSERT_EQ(threads.workers(), count - 1);
      // One object draws every frame in turn, as a host's would.
      for (const ThreadCase& c : cases) {
        const CaseBuffers pristine = MakeBuffers(c, random);
        const CaseBuffers drawn = DrawOnThreads(c, pristine, threads);
        ASSERT_EQ(drawn.dest, ModelDest(c, pristine)) << Describe(c, count, kernel.name);
        // In place the renderer never gets `a`, so comparing it would prove nothing.
        if (!c.in_place) {
          ASSERT_EQ(drawn.a, pristine.a) << Describe(c, count, kernel.name);
        }
        ASSERT_EQ(drawn.b, pristine.b) << Describe(c, count, kernel.name);
      }
    }
  }
  // The choice outlives this test, so mask 0 puts the default back for the tests that run after
  // it.
  ChooseRowKernel(0);
}

// Frames large enough for streaming stores, 4K in both pixel sizes and row
// directions: 1, 2, 3 and 8 threads give the same bytes, and those of
// RenderTransition.
TEST(TransitionThreads, StreamedFramesAreTheSameAtAnyThreadCount) {
  std::mt19937 random(8);
  for (const ThreadCase& c : {ThreadCase{3840, 2160, 4, 0, true, false, 0.3f},
                              ThreadCase{1921, 1083, 3, 1, false, false, 0.8f},
                              ThreadCase{1921, 1083, 4, 0, true, true, 0.6f}}) {
    // Guards the test's purpose: if the streaming threshold rose above one of these sizes, the
    // comparison would still pass but no longer cover streaming.
    ASSERT_TRUE(StreamsRegion(c.width, c.height, c.pixel_bytes));
    const CaseBuffers pristine = MakeBuffers(c, random);
    // RenderTransition's single-threaded frame is the reference here, not the model's. With 1921
    // pixels a row is 5764 or 7684 bytes, each 4 past a multiple of 64, so the rows start at
    // shifting cache line offsets.
    CaseBuffers one = pristine;
    ASSERT_EQ(RenderTransition(FramesOf(c, one), model::FloatBits(c.progress)), kRenderDone);
    for (int count : {1, 2, 3, 8}) {
      TransitionThreads threads(count);
      ASSERT_EQ(DrawOnThreads(c, pristine, threads).dest, one.dest) << Describe(c, count, "");
    }
  }
}

TEST(TransitionThreads, RefusesWhatRenderTransitionRefusesWithNothingWritten) {
  const int sizes[][2] = {{7, 8}, {8, 7}, {0, 8}, {8, -8}, {-8, 8}};
  TransitionThreads threads(4);
  // The sources hold 1 and 2 and the destination 3, so even one copied pixel would be seen. The
  // buffers fit 8 x 8 pixels of 4 bytes, with a stride of 32.
  for (const auto& size : sizes) {
    std::vector<uint8_t> a(4 * 8 * 8, 1), b(4 * 8 * 8, 2), dest(4 * 8 * 8, 3);
    const TransitionFrames frames{a.data(), b.data(), dest.data(), size[0], size[1], 32, 4};
    // The end points are included because a bad size must be refused at any progress, even where
    // the frame would be just one of the pictures.
    for (float progress : {0.0f, 0.3f, 1.0f}) {
      EXPECT_EQ(threads.Render(frames, model::FloatBits(progress)), kRenderRefused);
      EXPECT_EQ(dest, std::vector<uint8_t>(4 * 8 * 8, 3));
    }
  }
}

// The bands cover the rows once, in order, sizes within one row of each
// other; more bands than rows leave some empty.
TEST(RowBandStart, SplitsRowsEvenly) {
  // The last height is the largest int32_t: a 32-bit product of height and band would overflow
  // from band 2 on.
  for (int32_t height : {1, 7, 8, 13, 1080, 2160, 4321, 0x7FFFFFFF}) {
    for (int32_t bands : {1, 2, 3, 8, 13, 64}) {
      // The fixed ends and the non-negative sizes checked below together mean that the bands
      // neither overlap nor leave a gap.
      EXPECT_EQ(RowBandStart(height, bands, 0), 0);
      EXPECT_EQ(RowBandStart(height, bands, bands), height);
      // Rounded down: 13 rows in 8 bands give 1, so five bands have 2 rows and three have 1. With
      // 7 rows in 64 bands it is 0, and 57 bands are empty.
      const int32_t smallest = height / bands;
      for (int32_t band = 0; band < bands; ++band) {
        const int64_t rows =
            RowBandStart(height, bands, band + 1) - RowBandStart(height, bands, band);
        EXPECT_TRUE(rows == smallest || rows == smallest + 1)
            << height << " rows, " << bands << " bands, band " << band << ": " << rows;
      }
    }
  }
}

}  // namespace
