// SPDX-License-Identifier: MIT
// Whole frames, byte for byte including everything around the region,
// against the plain model.
#include "frame_job.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "diamond/kernels.h"
#include "diamond/progress.h"
#include "diamond/transition.h"
#include "diamond_model.h"
#include "diamond_renderer.h"
#include "host_records.h"
#include "job_cases.h"

using diamond::ChooseRowKernel;
using diamond::ChosenRowKernel;
using diamond::CpuFeaturesNamedIn;
using diamond::DetectCpuFeatures;
using diamond::kRenderDone;
using diamond::kRenderRefused;
using diamond::ProgressPercent;
using diamond::RenderDiamondRegion;
using diamond::RenderTransition;
using diamond::RowKernel;
using diamond::StreamsFrame;
using diamond::TransitionFrames;
using diamond::UsableRowKernels;
using diamond::WeightOfB;

namespace {

using testjobs::Frames;
using testjobs::JobCase;

// The job borrows the vectors' storage, so `frames` must outlive the call and keep its sizes. For
// an in-place job the first source is the destination itself, so the renderer reads pixels that it
// also overwrites.
FrameJob ToFrameJob(const JobCase& job, Frames& frames) {
  FrameJob frame_job{};
  frame_job.dest_bits = frames.dest.data();
  frame_job.src_a_bits = job.in_place ? frames.dest.data() : frames.a.data();
  frame_job.src_b_bits = frames.b.data();
  frame_job.frame_width = job.frame_width;
  // Progress crosses this interface as the bit pattern of a float, not as a float value.
  frame_job.progress_bits = model::FloatBits(job.progress);
  frame_job.x = job.x;
  frame_job.y = job.y;
  frame_job.width = job.width;
  frame_job.height = job.height;
  return frame_job;
}

// The expected bytes are computed before the call, because an in-place job overwrites its own
// first source. A failed ASSERT leaves just this helper, so the caller's loop still goes on to the
// next job.
void ExpectFrameMatchesModel(const JobCase& job) {
  Frames frames = testjobs::MakeFrames(job, 1234);
  const std::vector<uint8_t> expected = testjobs::ExpectedDest(job, frames);
  const Frames before = frames;
  ASSERT_EQ(ApplyFrameJob(ToFrameJob(job, frames)), 1) << job.name;
  ASSERT_EQ(frames.dest, expected) << job.name;
  // An in-place job is given no pointer to `frames.a`, so there is no separate first input to
  // compare.
  if (!job.in_place) {
    ASSERT_EQ(frames.a, before.a) << job.name;
  }
  ASSERT_EQ(frames.b, before.b) << job.name;
}

TEST(FrameJob, EdgeCasesMatchModel) {
  for (const JobCase& job : testjobs::EdgeCaseJobs()) ExpectFrameMatchesModel(job);
}

// The edge cases meant for streaming stores stay large enough for them.
TEST(FrameJob, StreamedEdgeCasesAreStreamed) {
  int streamed = 0;
  for (const JobCase& job : testjobs::EdgeCaseJobs()) {
    // Searching backwards from position 0 can match nowhere but at the start, which makes this a
    // prefix test on the name.
    if (job.name.rfind("streamed", 0) != 0) continue;
    // Null pointers and a zero stride suffice here: the test relies on the decision coming from
    // the size of the region, with no pixel read.
    const TransitionFrames frames{nullptr,    nullptr,      nullptr,       job.width,
                                  job.height, ptrdiff_t{0}, kDibPixelBytes};
    EXPECT_TRUE(StreamsFrame(frames)) << job.name;
    ++streamed;
  }
  // Without the exact count, renaming the cases would make the loop skip them all and the test
  // would pass having checked nothing.
  EXPECT_EQ(streamed, 3);
}

TEST(FrameJob, RandomJobsMatchModel) {
  for (const JobCase& job : testjobs::RandomJobs(2024, 300)) ExpectFrameMatchesModel(job);
}

// The returned count marks the end of the filled part of the array. The order matters to later
// tests, which expect the last entry to be the kernel chosen when nothing is disabled.
std::vector<RowKernel> Kernels() {
  RowKernel kernels[8];
  return std::vector<RowKernel>(kernels,
                                kernels + UsableRowKernels(DetectCpuFeatures(), kernels, 8));
}

// The renderer with every row kernel, over the same jobs.
TEST(FrameJob, EveryKernelRendersTheSameFrame) {
  std::vector<JobCase> jobs = testjobs::RandomJobs(77, 60);
  for (const JobCase& edge : testjobs::EdgeCaseJobs()) jobs.push_back(edge);
  for (const JobCase& job : jobs) {
    // The negated form also skips NaN, for which both comparisons are false. This test enters
    // below RenderTransition and passes a percent itself, so it keeps to progress strictly between
    // the end points.
    if (!(job.progress > 0.0f && job.progress < 1.0f)) continue;
    const int percent = model::Percent(job.progress);
    Frames pristine = testjobs::MakeFrames(job, 99);
    const std::vector<uint8_t> expected = testjobs::ExpectedDest(job, pristine);
    for (const RowKernel& kernel : Kernels()) {
      // Each kernel gets a fresh copy, since an in-place job would otherwise feed one kernel's
      // output to the next.
      Frames frames = pristine;
      // The region starts `y` rows down and `x` pixels of 3 bytes along: with x = 10, y = 2 and a
      // stride of 964 the offset is 30 + 1928 = 1958.
      const size_t offset =
          static_cast<size_t>(job.x) * 3 + static_cast<size_t>(job.y) * frames.stride;
      const uint8_t* a = (job.in_place ? frames.dest.data() : frames.a.data()) + offset;
      const TransitionFrames region{a,
                                    frames.b.data() + offset,
                                    frames.dest.data() + offset,
                                    job.width,
                                    job.height,
                                    frames.stride,
                                    kDibPixelBytes};
      // The half and the weight come from the model, so a mismatch here points at the drawing
      // rather than at the percent arithmetic.
      RenderDiamondRegion(region, percent < 50, model::WeightB(percent), kernel.function);
      ASSERT_EQ(frames.dest, expected) << job.name << " kernel " << kernel.name;
    }
  }
}

// Frames of 4-byte pixels, top-down (the last row first in memory, so a
// negative stride) and bottom-up, with padding after each row, through the
// frame logic with every kernel tier, against the model drawing the same
// layout.
TEST(FrameJob, AnyPixelSizeAndRowDirectionMatchesModel) {
  struct Layout {
    int pixel_bytes;
    bool top_down;
    int padding;  // bytes after each row
  };
  const Layout layouts[] = {
      {4, true, 0}, {4, false, 0}, {4, true, 12}, {3, true, 0}, {3, false, 5}};
  std::mt19937 random(31);
  for (const Layout& layout : layouts) {
    // The seed depends on the pixel size alone, so layouts with equal pixel size draw the same
    // jobs. Just the width, height and progress of a job are used: the region fills its buffers
    // apart from the padding.
    std::vector<JobCase> jobs = testjobs::RandomJobs(500 + layout.pixel_bytes, 40, 300);
    // Over 4 MiB in either pixel size: streaming stores.
    jobs.push_back(JobCase{"streamed", 1200, 1200, 0, 0, 1200, 1200, 0.4f, false});
    for (const JobCase& job : jobs) {
      const ptrdiff_t row_bytes = ptrdiff_t{job.width} * layout.pixel_bytes + layout.padding;
      const size_t size = static_cast<size_t>(row_bytes) * job.height;
      std::vector<uint8_t> a(size), b(size), dest(size);
      for (auto* frame : {&a, &b, &dest}) {
        for (auto& byte : *frame) byte = static_cast<uint8_t>(random());
      }
      // Row 0 of the drawing is the first row in memory, or the last.
      const ptrdiff_t first = layout.top_down ? row_bytes * (job.height - 1) : 0;
      const ptrdiff_t stride = layout.top_down ? -row_bytes : row_bytes;
      // Starting from the destination's random bytes makes the comparison cover the padding too,
      // which has to come through unchanged.
      std::vector<uint8_t> expected = dest;
      model::DrawRegion(expected.data() + first, a.data() + first, b.data() + first, job.width,
                        job.height, stride, layout.pixel_bytes, job.progress);
      for (const RowKernel& kernel : Kernels()) {
        // Disabling every feature this kernel does not need leaves it as the last usable one, so
        // RenderTransition picks it. The choice is global and outlasts the call, hence the reset
        // after the loops.
        ChooseRowKernel(~kernel.needs);
        std::vector<uint8_t> actual = dest;
        const TransitionFrames frames{a.data() + first,  b.data() + first, actual.data() + first,
                                      job.width,         job.height,       stride,
                                      layout.pixel_bytes};
        if (job.name == "streamed") {
          ASSERT_TRUE(StreamsFrame(frames));
        }
        ASSERT_EQ(RenderTransition(frames, model::FloatBits(job.progress)), kRenderDone);
        ASSERT_EQ(actual, expected) << job.name << " kernel " << kernel.name << " pixel bytes "
                                    << layout.pixel_bytes << (layout.top_down ? " top-down" : "");
      }
    }
  }
  ChooseRowKernel(0);
}

TEST(FrameJob, RenderTransitionRefusesRegionsBelowEightPixelsWithNothingWritten) {
  // One size short in each direction, then an empty and a negative one. The buffers hold 8 rows of
  // 32 bytes, and the destination's uniform 3s reveal a single changed byte.
  const int sizes[][2] = {{7, 8}, {8, 7}, {0, 8}, {8, -8}};
  for (const auto& size : sizes) {
    std::vector<uint8_t> a(4 * 8 * 8, 1), b(4 * 8 * 8, 2), dest(4 * 8 * 8, 3);
    const TransitionFrames frames{a.data(), b.data(), dest.data(), size[0], size[1], 32, 4};
    EXPECT_EQ(RenderTransition(frames, model::FloatBits(0.3f)), kRenderRefused);
    EXPECT_EQ(dest, std::vector<uint8_t>(4 * 8 * 8, 3));
  }
}

TEST(FrameJob, ChosenRowKernelFollowsTheDisabledFeatures) {
  const std::vector<RowKernel> kernels = Kernels();
  ChooseRowKernel(0);
  EXPECT_STREQ(ChosenRowKernel().name, kernels.back().name);
  ChooseRowKernel(CpuFeaturesNamedIn("all"));
  EXPECT_STREQ(ChosenRowKernel().name, "C");
  // Every usable kernel must be reachable by disabling features; the kernel loops above depend on
  // this to test the one they name.
  for (const RowKernel& kernel : kernels) {
    ChooseRowKernel(~kernel.needs);
    EXPECT_STREQ(ChosenRowKernel().name, kernel.name);
  }
  ChooseRowKernel(0);
}

TEST(FrameJob, PercentAndWeights) {
  struct Case {
    float progress;
    int32_t percent, weight_b;
  };
  // Percent truncates the float's true value: 0.29f lies just below 0.29 and gives 28, 0.7f gives
  // 69. The weights follow the position within a half, scaled to 256 and truncated: 20 gives 20 /
  // 50 * 256 = 102.4, so 102, and 69 gives 19 / 50 * 256 = 97.28, so 97. At 50 the weight starts
  // again from 0.
  const Case cases[] = {
      {0.25f, 25, 128},
      {0.75f, 75, 128},
      {0.2f, 20, 102},
      {0.49f, 49, 250},
      {0.5f, 50, 0},
      {0.51f, 50, 0},
      {0.29f, 28, 143},
      {0.7f, 69, 97},
      {0.01f, 0, 0},
      {0.99999994f, 99, 250},
      {testjobs::FloatFromBits(1), 0, 0},
  };
  for (const Case& c : cases) {
    const int32_t percent = ProgressPercent(model::FloatBits(c.progress));
    EXPECT_EQ(percent, c.percent) << c.progress;
    EXPECT_EQ(WeightOfB(percent), c.weight_b) << c.progress;
  }
  // Every percent's weight against the double-precision product it replaces.
  for (int32_t percent = 0; percent < 100; ++percent) {
    EXPECT_EQ(WeightOfB(percent), model::WeightB(percent)) << percent;
  }
  // Every float in (0, 1) whose exponent gives distinct percents.
  for (uint32_t bits = 0x3C000000; bits < 0x3F800000; bits += 977) {
    EXPECT_EQ(ProgressPercent(bits), model::Percent(testjobs::FloatFromBits(bits))) << bits;
  }
}

TEST(FrameJob, StrideRoundsRowsUpToFourBytes) {
  const int32_t widths[] = {8, 9, 10, 11, 321};
  // Three bytes a pixel, rounded up to a multiple of 4: 9 pixels take 27 bytes and get 28, 11 take
  // 33 and get 36, 321 take 963 and get 964.
  const int64_t strides[] = {24, 28, 32, 36, 964};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(DibRowBytes(widths[i]), strides[i]);
}

}  // namespace
