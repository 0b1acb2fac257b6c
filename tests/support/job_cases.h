// SPDX-License-Identifier: MIT
#pragma once

// Frame jobs for the whole-frame tests: the edge cases worth a name, and
// seeded random ones, each with frames of random bytes all around the region.

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "diamond_model.h"

namespace testjobs {

struct JobCase {
  std::string name;
  int frame_width;  // biWidth
  int frame_rows;   // rows in each buffer
  int x, y, width, height;
  float progress;
  bool in_place;  // destination is the same buffer as source A
};

struct Frames {
  int stride = 0;
  std::vector<uint8_t> a, b, dest;
};

inline Frames MakeFrames(const JobCase& job, uint32_t seed) {
  Frames frames;
  frames.stride = model::Stride(job.frame_width);
  const size_t size = static_cast<size_t>(frames.stride) * job.frame_rows;
  std::mt19937 random(seed);
  auto fill = [&](std::vector<uint8_t>& bytes) {
    bytes.resize(size);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  };
  fill(frames.a);
  fill(frames.b);
  fill(frames.dest);
  if (job.in_place) frames.dest = frames.a;
  return frames;
}

// What the destination must hold afterwards, by the plain model.
inline std::vector<uint8_t> ExpectedDest(const JobCase& job, const Frames& frames) {
  std::vector<uint8_t> dest = frames.dest;
  std::vector<uint8_t> a = job.in_place ? dest : frames.a;
  model::ApplyEffect(dest.data(), a.data(), frames.b.data(), job.frame_width, job.progress, job.x,
                     job.y, job.width, job.height);
  return dest;
}

inline float FloatFromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

inline JobCase Job(std::string name, int width, int height, float progress) {
  return JobCase{std::move(name), width, height, 0, 0, width, height, progress, false};
}

inline std::vector<JobCase> EdgeCaseJobs() {
  std::vector<JobCase> jobs;
  const float progresses[] = {
      0.0f,  -0.0f, 1.0f,  0.99999994f, 0.49f, 0.5f,   0.51f,           0.25f,
      0.75f, 0.2f,  0.29f, 0.7f,        0.01f, 0.001f, FloatFromBits(1) /* smallest subnormal */};
  const int sizes[][2] = {{8, 8},   {9, 8},     {8, 9},  {15, 15}, {16, 16}, {10, 12},
                          {13, 11}, {160, 112}, {17, 8}, {8, 23},  {64, 64}, {100, 37}};
  for (const auto& size : sizes) {
    for (float progress : progresses) {
      jobs.push_back(Job(
          std::to_string(size[0]) + "x" + std::to_string(size[1]) + "@" + std::to_string(progress),
          size[0], size[1], progress));
    }
  }
  // Whole percent 0, 49, 50 and 99 with every cell line visible.
  for (int percent : {0, 49, 50, 99}) {
    jobs.push_back(
        Job("160x112 percent " + std::to_string(percent), 160, 112, (percent + 0.5f) / 100.0f));
  }
  // Region inside a wider frame: biWidth 9 at (1, 2), stride 28.
  jobs.push_back(JobCase{"biWidth 9 at 1,2 first half", 9, 12, 1, 2, 8, 8, 0.3f, false});
  jobs.push_back(JobCase{"biWidth 9 at 1,2 second half", 9, 12, 1, 2, 8, 8, 0.8f, false});
  jobs.push_back(JobCase{"biWidth 9 at 1,2 start", 9, 12, 1, 2, 8, 8, 0.0f, false});
  jobs.push_back(JobCase{"biWidth 9 at 1,2 end", 9, 12, 1, 2, 8, 8, 1.0f, false});
  // Padding in every row (widths 1 to 3 bytes short of a multiple of 4).
  for (int frame_width : {41, 42, 43}) {
    jobs.push_back(JobCase{"padded " + std::to_string(frame_width), frame_width, 30, 3, 5, 33, 20,
                           0.37f, false});
  }
  // In place: the destination is source A.
  for (float progress : {0.0f, 0.3f, 0.5f, 0.8f, 1.0f}) {
    jobs.push_back(
        JobCase{"in place @" + std::to_string(progress), 50, 40, 2, 3, 45, 31, progress, true});
  }
  // Frames over 1 MiB, and over 4 MiB, which the renderer writes with
  // streaming stores (rows at every alignment: 3 pixels in, 4-byte stride),
  // in place too.
  jobs.push_back(JobCase{"large first half", 730, 500, 3, 4, 720, 490, 0.3f, false});
  jobs.push_back(JobCase{"large second half", 730, 500, 3, 4, 720, 490, 0.8f, false});
  jobs.push_back(JobCase{"streamed first half", 1210, 1210, 3, 4, 1200, 1200, 0.3f, false});
  jobs.push_back(JobCase{"streamed second half", 1210, 1210, 3, 4, 1200, 1200, 0.8f, false});
  jobs.push_back(JobCase{"streamed in place", 1210, 1210, 3, 4, 1200, 1200, 0.6f, true});
  // Progress the host should never send: the nearer end point.
  const float out_of_range[] = {-1.0f,
                                -1e-30f,
                                1.0000001f,
                                1.5f,
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN(),
                                FloatFromBits(0xFFC00001u) /* negative NaN */};
  for (float progress : out_of_range) {
    jobs.push_back(
        JobCase{"out of range " + std::to_string(progress), 30, 20, 1, 1, 20, 16, progress, false});
  }
  return jobs;
}

// Sizes 8 to several hundred, offsets, padded strides, any progress in (0, 1)
// with the end points and the half-way mark mixed in.
inline std::vector<JobCase> RandomJobs(uint32_t seed, int count, int max_side = 400) {
  std::mt19937 random(seed);
  auto uniform = [&](int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(random);
  };
  std::vector<JobCase> jobs;
  for (int n = 0; n < count; ++n) {
    JobCase job;
    job.width = uniform(8, uniform(0, 3) == 0 ? max_side : 64);
    job.height = uniform(8, uniform(0, 3) == 0 ? max_side : 64);
    job.x = uniform(0, 12);
    job.y = uniform(0, 12);
    job.frame_width = job.x + job.width + uniform(0, 9);
    job.frame_rows = job.y + job.height + uniform(0, 5);
    switch (uniform(0, 9)) {
      case 0:
        job.progress = 0.0f;
        break;
      case 1:
        job.progress = 1.0f;
        break;
      case 2:
        job.progress = 0.5f;
        break;
      case 3:  // any bit pattern below 1.0, most of them tiny
        job.progress = FloatFromBits(static_cast<uint32_t>(uniform(1, 0x3F7FFFFF)));
        break;
      default:
        job.progress = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
        break;
    }
    job.in_place = uniform(0, 7) == 0;
    job.name = "random " + std::to_string(seed) + "/" + std::to_string(n);
    jobs.push_back(job);
  }
  return jobs;
}

}  // namespace testjobs
