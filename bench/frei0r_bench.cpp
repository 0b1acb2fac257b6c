// SPDX-License-Identifier: MIT
// The frei0r entry point on one frame against a memcpy of the same bytes
// (width x height x 4) in the same run: what MLT and GStreamer pay a frame.
// With --paired, the entry point against its floor (bench/blend_floor.h)
// and a memcpy in paired rounds (bench/paired_rounds.h).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "benchmark_main.h"
#include "blend_floor.h"
#include "choice_cases.h"
#include "diamond/kernels.h"
#include "diamond/transition.h"
#include "frame_layouts.h"
#include "paired_rounds.h"
#include "progress_bits.h"

extern "C" {
#include <frei0r.h>
}

using diamond::ChosenRowKernel;
using diamond::kRgbaPixelBytes;
using diamond::NearestSingleBits;
using diamond::RenderTransition;
using diamond::TransitionFrames;

namespace {

// Three RGBA frames in one allocation, each starting at a different offset
// within a page (as in bench_frames.h: frames at one offset run slower on
// some CPUs, which would say more about the allocation than the code).
struct RgbaFrames {
  size_t bytes;
  std::vector<uint8_t> storage;
  uint8_t *first, *second, *out;

  RgbaFrames(int width, int height) : bytes(static_cast<size_t>(width) * height * 4) {
    const size_t spacing = (bytes + 4095) / 4096 * 4096 + 4096 + 1088;
    storage.assign(3 * spacing + 64, 0);
    // A host's frames are at least 16-byte aligned; these start 64-aligned
    // plus the page stagger, a multiple of 64 too.
    first = storage.data() + (64 - reinterpret_cast<uintptr_t>(storage.data()) % 64) % 64;
    second = first + spacing;
    out = second + spacing;
    // Four random bytes a draw: the 8K frames are filled for every repetition.
    std::mt19937 random(1);
    for (uint8_t* frame : {first, second}) {
      for (size_t i = 0; i < bytes; i += 4) {
        const uint32_t value = random();
        std::memcpy(frame + i, &value, 4);
      }
    }
  }
};

double ProgressOf(int64_t code) {
  constexpr double kProgress[] = {0.3, 0.8, 0.0, 1.0};  // first half, second half, A, B
  return kProgress[code];
}

void BM_Frei0rMemcpy(benchmark::State& state) {
  RgbaFrames frames(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    std::memcpy(frames.out, frames.first, frames.bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frames.bytes));
}

void BM_Frei0rUpdate2(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  RgbaFrames frames(width, height);
  f0r_init();
  f0r_instance_t instance = f0r_construct(width, height);
  double progress = ProgressOf(state.range(2));
  f0r_set_param_value(instance, &progress, 0);
  double time = 0.0;
  for (auto _ : state) {
    f0r_update2(instance, time, reinterpret_cast<const uint32_t*>(frames.first),
                reinterpret_cast<const uint32_t*>(frames.second), nullptr,
                reinterpret_cast<uint32_t*>(frames.out));
    time += 0.04;
    benchmark::ClobberMemory();
  }
  f0r_destruct(instance);
  f0r_deinit();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frames.bytes));
}

// The same frame drawn top row first (positive stride): the entry point
// draws the host's top-down frames as the DLL draws bottom-up ones, rows
// still in ascending address order; this shows what that costs, if anything.
void BM_RenderTransitionTopRowFirst(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
  RgbaFrames frames(width, height);
  const TransitionFrames region{frames.first, frames.second,           frames.out,     width,
                                height,       width * kRgbaPixelBytes, kRgbaPixelBytes};
  const uint32_t progress_bits = NearestSingleBits(ProgressOf(state.range(2)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(RenderTransition(region, progress_bits));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(frames.bytes));
}

constexpr int kSizes[][2] = {{1920, 1080}, {2560, 1440}, {3840, 2160}, {7680, 4320}};

void SizeArgs(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"w", "h"});
  for (const auto& size : kSizes) {
    bench->Args({size[0], size[1]});
    if (BenchSmokeRun()) break;
  }
}

void ProgressArgs(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"w", "h", "job"});
  for (const auto& size : kSizes) {
    for (int job = 0; job < 4; ++job) bench->Args({size[0], size[1], job});
    if (BenchSmokeRun()) break;
  }
}

// --paired: f0r_update2 at each job, one instance a job, beside the floor
// and a memcpy of the frame.
void PairedEntryPoint(const FrameSize& size) {
  RgbaFrames frames(size.width, size.height);
  const TransitionFrames region{frames.first,   frames.second, frames.out,
                                size.width,     size.height,   size.width * kRgbaPixelBytes,
                                kRgbaPixelBytes};
  std::vector<PairedSubject> subjects = {
      {"memcpy", [&] { std::memcpy(frames.out, frames.first, frames.bytes); }},
      {"floor", [&] { BlendFloor(region, kFloorWeightB); }},
  };
  const char* const jobs[] = {"first-half", "second-half", "start", "end"};
  std::vector<f0r_instance_t> instances;
  for (int job = 0; job < 4; ++job) {
    f0r_instance_t instance = f0r_construct(size.width, size.height);
    double progress = ProgressOf(job);
    f0r_set_param_value(instance, &progress, 0);
    instances.push_back(instance);
    subjects.push_back({jobs[job], [&frames, instance] {
                          f0r_update2(instance, 0.0,
                                      reinterpret_cast<const uint32_t*>(frames.first),
                                      reinterpret_cast<const uint32_t*>(frames.second), nullptr,
                                      reinterpret_cast<uint32_t*>(frames.out));
                        }});
  }
  PairedRounds(std::move(subjects))
      .Measure({"frei0r", ChosenRowKernel().name, "packed", size.width, size.height, 1});
  for (f0r_instance_t instance : instances) f0r_destruct(instance);
}

// An instance with the choice's parameters set as a host sets them.
f0r_instance_t ChosenInstance(const FrameSize& size, const ChoiceCase& choice, double progress) {
  f0r_instance_t instance = f0r_construct(size.width, size.height);
  double values[] = {choice.softness_fraction(), choice.outer_first ? 1.0 : 0.0,
                     static_cast<double>(choice.rings), choice.centre_x, choice.centre_y};
  const int indices[] = {2, 3, 4, 5, 6};  // softness, outer first, rings, centre x, y
  for (int i = 0; i < 5; ++i) f0r_set_param_value(instance, &values[i], indices[i]);
  char* easing = const_cast<char*>(choice.easing_name);
  f0r_set_param_value(instance, &easing, 7);
  f0r_set_param_value(instance, &progress, 0);
  return instance;
}

// --paired, the choices: f0r_update2 with each choice's parameters set, a
// first-half and a second-half frame, beside the defaults and the floor
// (hard edges, layout "choices") or the soft floor (softness, "soft").
void PairedChoices(const FrameSize& size, bool soft) {
  RgbaFrames frames(size.width, size.height);
  const TransitionFrames region{frames.first,   frames.second, frames.out,
                                size.width,     size.height,   size.width * kRgbaPixelBytes,
                                kRgbaPixelBytes};
  std::vector<f0r_instance_t> instances;
  auto update = [&frames](f0r_instance_t instance) {
    return [&frames, instance] {
      f0r_update2(instance, 0.0, reinterpret_cast<const uint32_t*>(frames.first),
                  reinterpret_cast<const uint32_t*>(frames.second), nullptr,
                  reinterpret_cast<uint32_t*>(frames.out));
    };
  };
  std::vector<PairedSubject> subjects = {
      {"memcpy", [&] { std::memcpy(frames.out, frames.first, frames.bytes); }},
      {"floor", [&] { BlendFloor(region, kFloorWeightB); }},
  };
  if (soft) subjects.push_back({"soft-floor", [&] { SoftBlendFloor(region); }});
  const ChoiceCase defaults{"defaults", 0, false, 8, 0.5, 0.5, 0, "linear"};
  for (const ChoiceJob& job : ChoiceJobs()) {
    instances.push_back(ChosenInstance(size, defaults, job.progress));
    subjects.push_back({job.name, update(instances.back())});
  }
  for (const ChoiceCase& choice : ChoiceCases()) {
    if (choice.soft() != soft) continue;
    for (const ChoiceJob& job : ChoiceJobs()) {
      instances.push_back(ChosenInstance(size, choice, job.progress));
      subjects.push_back({ChoiceSubject(choice, job), update(instances.back())});
    }
  }
  PairedRounds(std::move(subjects), soft ? "soft-floor" : "floor")
      .Measure({"frei0r", ChosenRowKernel().name, soft ? "soft" : "choices", size.width,
                size.height, 1});
  for (f0r_instance_t instance : instances) f0r_destruct(instance);
}

int RunPaired() {
  if (!BlendFloorRuns()) {
    std::fprintf(stderr, "frei0r_bench: the floor needs AVX2, which this CPU lacks\n");
    return 2;
  }
  f0r_init();
  for (const FrameSize& size : PairedSizes()) PairedEntryPoint(size);
  for (const FrameSize& size : PairedSizes(1920)) {
    for (bool soft : {false, true}) PairedChoices(size, soft);
  }
  f0r_deinit();
  return 0;
}

}  // namespace

BENCHMARK(BM_Frei0rMemcpy)->Apply(SizeArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Frei0rUpdate2)->Apply(ProgressArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderTransitionTopRowFirst)->Apply(ProgressArgs)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  return BenchmarkOrPairedMain(argc, argv, RunPaired);
}
