// Whole frames, byte for byte including everything around the region,
// against the plain model.
#include "frame_job.h"

#include <gtest/gtest.h>

#include "diamond_model.h"
#include "diamond_renderer.h"
#include "job_cases.h"

namespace {

using testjobs::Frames;
using testjobs::JobCase;

FrameJob ToFrameJob(const JobCase& job, Frames& frames) {
  FrameJob frame_job{};
  frame_job.dest_bits = frames.dest.data();
  frame_job.src_a_bits = job.in_place ? frames.dest.data() : frames.a.data();
  frame_job.src_b_bits = frames.b.data();
  frame_job.frame_width = job.frame_width;
  frame_job.progress_bits = model::FloatBits(job.progress);
  frame_job.x = job.x;
  frame_job.y = job.y;
  frame_job.width = job.width;
  frame_job.height = job.height;
  return frame_job;
}

void ExpectFrameMatchesModel(const JobCase& job) {
  Frames frames = testjobs::MakeFrames(job, 1234);
  const std::vector<uint8_t> expected = testjobs::ExpectedDest(job, frames);
  const Frames before = frames;
  ASSERT_EQ(ApplyFrameJob(ToFrameJob(job, frames)), 1) << job.name;
  ASSERT_EQ(frames.dest, expected) << job.name;
  if (!job.in_place) {
    ASSERT_EQ(frames.a, before.a) << job.name;
  }
  ASSERT_EQ(frames.b, before.b) << job.name;
}

TEST(FrameJob, EdgeCasesMatchModel) {
  for (const JobCase& job : testjobs::EdgeCaseJobs()) ExpectFrameMatchesModel(job);
}

TEST(FrameJob, RandomJobsMatchModel) {
  for (const JobCase& job : testjobs::RandomJobs(2024, 300)) ExpectFrameMatchesModel(job);
}

// The renderer with every row kernel, over the same jobs.
TEST(FrameJob, EveryKernelRendersTheSameFrame) {
  DiamondRowKernel kernels[8];
  const size_t kernel_count = SupportedDiamondRowKernels(kernels, 8);
  std::vector<JobCase> jobs = testjobs::RandomJobs(77, 60);
  for (const JobCase& edge : testjobs::EdgeCaseJobs()) jobs.push_back(edge);
  for (const JobCase& job : jobs) {
    if (!(job.progress > 0.0f && job.progress < 1.0f)) continue;
    const int percent = model::Percent(job.progress);
    const int weight_b = model::WeightB(percent);
    Frames pristine = testjobs::MakeFrames(job, 99);
    const std::vector<uint8_t> expected = testjobs::ExpectedDest(job, pristine);
    for (size_t k = 0; k < kernel_count; ++k) {
      Frames frames = pristine;
      const size_t offset =
          static_cast<size_t>(job.x) * 3 + static_cast<size_t>(job.y) * frames.stride;
      const uint8_t* a = (job.in_place ? frames.dest.data() : frames.a.data()) + offset;
      const DiamondRegion region{a,
                                 frames.b.data() + offset,
                                 frames.dest.data() + offset,
                                 job.width,
                                 job.height,
                                 frames.stride};
      RenderDiamondRegion(region, percent, 256 - weight_b, weight_b, kernels[k].function);
      ASSERT_EQ(frames.dest, expected) << job.name << " kernel " << kernels[k].name;
    }
  }
}

TEST(FrameJob, ChosenRowKernelIsTheFastestSupported) {
  DiamondRowKernel kernels[8];
  const size_t count = SupportedDiamondRowKernels(kernels, 8);
  EXPECT_EQ(ChosenDiamondRow(), kernels[count - 1].function);
}

TEST(FrameJob, PercentAndWeights) {
  struct Case {
    float progress;
    int32_t percent, weight_b;
  };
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
  const int64_t strides[] = {24, 28, 32, 36, 964};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(FrameStride(widths[i]), strides[i]);
}

}  // namespace
