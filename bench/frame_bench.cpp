// SPDX-License-Identifier: MIT
// The native core against a memcpy of the same region in the same run, and
// against the straightforward per-pixel model of the tests, with Google
// Benchmark; with --paired, the core against its floor (bench/blend_floor.h)
// and a memcpy, one thread and several, in paired rounds
// (bench/paired_rounds.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "bench_frames.h"
#include "benchmark_main.h"
#include "blend_floor.h"
#include "chosen_transition_internal.h"
#include "diamond/choices.h"
#include "diamond/kernels.h"
#include "diamond/transition.h"
#include "diamond_model.h"
#include "diamond_renderer.h"
#include "floor_threads.h"
#include "frame_job.h"
#include "frame_layouts.h"
#include "paired_rounds.h"
#include "transition_threads.h"
#include "whole_rows.h"

using diamond::ChosenRowKernel;
using diamond::DetectCpuFeatures;
using diamond::DiamondRowFunction;
using diamond::kCentreScale;
using diamond::kKernelTierCount;
using diamond::kMaxCells;
using diamond::kMinCells;
using diamond::kRgbaPixelBytes;
using diamond::PatternWindow;
using diamond::RenderDiamondRegion;
using diamond::RenderDiamondRegionWithStores;
using diamond::RenderHardEdgedWindowInParts;
using diamond::RenderTransition;
using diamond::RowKernel;
using diamond::RowStores;
using diamond::StreamsFrame;
using diamond::TransitionChoices;
using diamond::TransitionEasing;
using diamond::TransitionFrames;
using diamond::UsableRowKernels;

namespace {

float ProgressOf(int64_t code) {
  switch (code) {
    case 0:
      return 0.3f;  // first half
    case 1:
      return 0.8f;  // second half
    case 2:
      return 0.0f;  // end point A
    default:
      return 1.0f;  // end point B
  }
}

BenchFrames FramesOf(const benchmark::State& state, int pixel_bytes = 3,
                     FrameLayout layout = FrameLayout::kStaggered) {
  return BenchFrames(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                     pixel_bytes, layout);
}

TransitionFrames RegionOf(const BenchFrames& frames) {
  return TransitionFrames{frames.a,      frames.b,      frames.dest,       frames.width,
                          frames.height, frames.stride, frames.pixel_bytes};
}

void CopyRows(const BenchFrames& frames) {
  for (int y = 0; y < frames.height; ++y) {
    std::memcpy(frames.dest + static_cast<size_t>(y) * frames.stride,
                frames.a + static_cast<size_t>(y) * frames.stride, frames.RowBytes());
  }
}

// Range 2, where present, is the pixel size.
void BM_Memcpy(benchmark::State& state) {
  const BenchFrames frames = FramesOf(state, state.range(2));
  for (auto _ : state) {
    CopyRows(frames);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * frames.RegionBytes());
}

// One frame job at a time through the frame logic, with the kernel the
// module chooses: the DLL's path, 3-byte pixels.
void TimeFrameJob(benchmark::State& state, BenchFrames& frames, float progress) {
  FrameJob job{frames.dest, frames.a, frames.b,     frames.width, model::FloatBits(progress),
               0,           0,        frames.width, frames.height};
  for (auto _ : state) {
    benchmark::DoNotOptimize(ApplyFrameJob(job));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * frames.RegionBytes());
}

void BM_ApplyFrameJob(benchmark::State& state) {
  BenchFrames frames = FramesOf(state);
  TimeFrameJob(state, frames, ProgressOf(state.range(2)));
}

// A first-half frame with the frames at one page offset, and with the
// destination 8 bytes off the sources' alignment.
void BM_ApplyFrameJobSamePageOffset(benchmark::State& state) {
  BenchFrames frames = FramesOf(state, 3, FrameLayout::kSamePageOffset);
  TimeFrameJob(state, frames, ProgressOf(0));
}

void BM_ApplyFrameJobDestinationOff(benchmark::State& state) {
  BenchFrames frames = FramesOf(state, 3, FrameLayout::kDestinationOff);
  TimeFrameJob(state, frames, ProgressOf(0));
}

// 4-byte pixels through RenderTransition, as the frei0r plug-in draws them.
void BM_RenderTransitionRgba(benchmark::State& state) {
  const BenchFrames frames = FramesOf(state, kRgbaPixelBytes);
  const uint32_t progress = model::FloatBits(ProgressOf(state.range(3)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(RenderTransition(RegionOf(frames), progress));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * frames.RegionBytes());
}

// The renderer with one tier of kernels (C, SSE2, SSSE3, AVX2), first-half
// frames.
void BM_RenderWithKernel(benchmark::State& state) {
  const BenchFrames frames = FramesOf(state);
  RowKernel kernels[8];
  const size_t count = UsableRowKernels(DetectCpuFeatures(), kernels, 8);
  const size_t index = static_cast<size_t>(state.range(2));
  if (index >= count) {
    state.SkipWithError("kernel not supported on this CPU");
    return;
  }
  state.SetLabel(kernels[index].name);
  const int percent = model::Percent(ProgressOf(0));
  for (auto _ : state) {
    RenderDiamondRegion(RegionOf(frames), percent < 50, model::WeightB(percent),
                        kernels[index].function);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * frames.RegionBytes());
}

// First-half frames with regular or with streaming stores (range 3), at
// sizes around where the renderer switches (kStreamFrameBytes), in 3- and
// 4-byte pixels (range 2).
void BM_StoreKinds(benchmark::State& state) {
  const BenchFrames frames = FramesOf(state, state.range(2));
  const RowStores stores = state.range(3) != 0 ? RowStores::kStreaming : RowStores::kOrdinary;
  state.SetLabel(stores == RowStores::kStreaming ? "streaming" : "regular");
  const int percent = model::Percent(ProgressOf(0));
  const DiamondRowFunction kernel = ChosenRowKernel().function;
  for (auto _ : state) {
    RenderDiamondRegionWithStores(RegionOf(frames), percent < 50, model::WeightB(percent), kernel,
                                  stores);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * frames.RegionBytes());
}

// Every pixel blended, row by row, with no diamonds: what reading both
// sources whole costs on this machine, for comparison with the frames above.
void BM_BlendEveryPixel(benchmark::State& state) {
  const BenchFrames frames = FramesOf(state);
  const DiamondRowFunction blend = ChosenRowKernel().function;
  for (auto _ : state) {
    BlendWholeRows(RegionOf(frames), 128, blend);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * frames.RegionBytes());
}

// The floor for anything that reads both sources whole and writes the
// destination: A | B, 16 bytes at a time, with the stores the renderer would
// use for a frame this size, and no arithmetic at all.
void BM_ReadTwoWriteOne(benchmark::State& state) {
  const BenchFrames frames = FramesOf(state);
#if defined(__SSE2__)
  const size_t row = frames.RowBytes();
  if (row % 16 != 0 || frames.stride % 16 != 0 || reinterpret_cast<uintptr_t>(frames.dest) % 16) {
    state.SkipWithError("rows not 16-byte aligned");
    return;
  }
  const bool stream = StreamsFrame(RegionOf(frames));
  for (auto _ : state) {
    for (int y = 0; y < frames.height; ++y) {
      const size_t at = static_cast<size_t>(y) * frames.stride;
      for (size_t i = at; i < at + row; i += 16) {
        const __m128i value =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(frames.a + i)),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(frames.b + i)));
        if (stream) {
          _mm_stream_si128(reinterpret_cast<__m128i*>(frames.dest + i), value);
        } else {
          _mm_store_si128(reinterpret_cast<__m128i*>(frames.dest + i), value);
        }
      }
    }
    _mm_sfence();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * frames.RegionBytes());
#else
  state.SkipWithError("needs SSE2");
#endif
}

void BM_PerPixelModel(benchmark::State& state) {
  const BenchFrames frames = FramesOf(state);
  const float progress = ProgressOf(state.range(2));
  for (auto _ : state) {
    model::ApplyEffect(frames.dest, frames.a, frames.b, frames.width, progress, 0, 0, frames.width,
                       frames.height);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * frames.RegionBytes());
}

// RGBA frames in cold memory: enough sets of three frames (A, B and the
// destination) that a pass over all of them, at least 256 MiB, leaves none
// in the caches, each timed frame taking the next set. Made once a size and
// shared by the memcpy and every thread count, so that all of them read the
// same memory.
class ColdFrames {
 public:
  static ColdFrames& OfSize(int width, int height) {
    static std::map<std::pair<int, int>, std::unique_ptr<ColdFrames>> made;
    std::unique_ptr<ColdFrames>& frames = made[{width, height}];
    if (!frames) frames.reset(new ColdFrames(width, height));
    return *frames;
  }

  ColdFrames(int width, int height, int pixel_bytes = kRgbaPixelBytes) {
    const size_t set_bytes = static_cast<size_t>(width) * height * pixel_bytes * 3;
    const size_t total = BenchSmokeRun() ? 0 : size_t{256} << 20;
    const size_t sets = std::max<size_t>(2, (total + set_bytes - 1) / set_bytes);
    for (size_t i = 0; i < sets; ++i) {
      sets_.push_back(std::make_unique<BenchFrames>(width, height, pixel_bytes));
    }
  }

  // The next set, round and round.
  const BenchFrames& Next() {
    const BenchFrames& frames = *sets_[next_];
    next_ = (next_ + 1) % sets_.size();
    return frames;
  }

 private:
  std::vector<std::unique_ptr<BenchFrames>> sets_;
  size_t next_ = 0;
};

// One thread copying A to the destination, a cold set each frame: the unit
// for the threaded figures.
void BM_ColdMemcpy(benchmark::State& state) {
  ColdFrames& cold =
      ColdFrames::OfSize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  int64_t bytes = 0;
  for (auto _ : state) {
    const BenchFrames& frames = cold.Next();
    std::memcpy(frames.dest, frames.a, static_cast<size_t>(frames.RegionBytes()));
    bytes = frames.RegionBytes();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

// An RGBA frame through TransitionThreads on range 2 threads, a cold set
// each frame; range 3 is the job (first or second half).
void BM_ThreadedCore(benchmark::State& state) {
  ColdFrames& cold =
      ColdFrames::OfSize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  TransitionThreads threads(static_cast<int32_t>(state.range(2)));
  const uint32_t progress = model::FloatBits(ProgressOf(state.range(3)));
  int64_t bytes = 0;
  for (auto _ : state) {
    const BenchFrames& frames = cold.Next();
    benchmark::DoNotOptimize(threads.Render(RegionOf(frames), progress));
    bytes = frames.RegionBytes();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

// The best repetition, as the DLL benchmark takes the best round.
double Fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

// How many of a table's frame sizes to register: in a smoke run the first
// (the smallest) alone.
template <typename Size, size_t kCount>
size_t SizesToRun(const Size (&)[kCount]) {
  return BenchSmokeRun() ? 1 : kCount;
}

const int kSizes[][2] = {{640, 480}, {1920, 1080}, {3840, 2160}};

void SizeArgs(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"w", "h"});
  for (size_t i = 0; i < SizesToRun(kSizes); ++i) bench->Args({kSizes[i][0], kSizes[i][1]});
}

void JobArgs(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"w", "h", "job"});
  for (size_t i = 0; i < SizesToRun(kSizes); ++i) {
    const auto& size = kSizes[i];
    for (int job = 0; job < 4; ++job) bench->Args({size[0], size[1], job});
  }
}

void RgbaArgs(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"w", "h", "px", "job"});
  for (const auto& size : kSizes) {
    if (size[0] < 1920) continue;
    for (int job = 0; job < 4; ++job) bench->Args({size[0], size[1], 4, job});
    if (BenchSmokeRun()) break;
  }
}

void KernelArgs(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"w", "h", "kernel"});
  for (size_t i = 0; i < SizesToRun(kSizes); ++i) {
    const auto& size = kSizes[i];
    for (size_t kernel = 0; kernel < kKernelTierCount; ++kernel) {
      bench->Args({size[0], size[1], static_cast<int64_t>(kernel)});
    }
  }
}

const int kStoreSizes[][2] = {{640, 480},   {960, 540},   {1280, 720}, {1600, 900},
                              {1920, 1080}, {2560, 1440}, {3840, 2160}};

void StoreArgs(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"w", "h", "px", "stream"});
  for (size_t i = 0; i < SizesToRun(kStoreSizes); ++i) {
    const auto& size = kStoreSizes[i];
    for (int pixel = 3; pixel <= 4; ++pixel) {
      for (int stream = 0; stream < 2; ++stream) bench->Args({size[0], size[1], pixel, stream});
    }
  }
}

void StoreMemcpyArgs(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"w", "h", "px"});
  for (size_t i = 0; i < SizesToRun(kStoreSizes); ++i) {
    const auto& size = kStoreSizes[i];
    for (int pixel = 3; pixel <= 4; ++pixel) bench->Args({size[0], size[1], pixel});
  }
}

const int kThreadedSizes[][2] = {{1920, 1080}, {2560, 1440}, {3840, 2160}, {7680, 4320}};

void ColdMemcpyArgs(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"w", "h"});
  for (size_t i = 0; i < SizesToRun(kThreadedSizes); ++i)
    bench->Args({kThreadedSizes[i][0], kThreadedSizes[i][1]});
}

void ThreadedArgs(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"w", "h", "threads", "job"});
  for (size_t i = 0; i < SizesToRun(kThreadedSizes); ++i) {
    const auto& size = kThreadedSizes[i];
    for (int threads : {1, 2, 4, 8}) {
      for (int job = 0; job < 2; ++job) bench->Args({size[0], size[1], threads, job});
    }
  }
}

void ModelArgs(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"w", "h", "job"});
  for (int job = 0; job < 2; ++job) {
    bench->Args({640, 480, job});
    if (!BenchSmokeRun()) bench->Args({1920, 1080, job});
  }
}

BENCHMARK(BM_Memcpy)
    ->Apply(StoreMemcpyArgs)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_ApplyFrameJob)
    ->Apply(JobArgs)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_ApplyFrameJobSamePageOffset)
    ->Apply(SizeArgs)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_ApplyFrameJobDestinationOff)
    ->Apply(SizeArgs)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_RenderTransitionRgba)
    ->Apply(RgbaArgs)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_RenderWithKernel)
    ->Apply(KernelArgs)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_StoreKinds)
    ->Apply(StoreArgs)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_BlendEveryPixel)
    ->Apply(SizeArgs)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_ReadTwoWriteOne)
    ->Apply(SizeArgs)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_ColdMemcpy)
    ->Apply(ColdMemcpyArgs)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_ThreadedCore)
    ->Apply(ThreadedArgs)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->ComputeStatistics("min", Fastest);
BENCHMARK(BM_PerPixelModel)
    ->Apply(ModelArgs)
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", Fastest);

// --paired: the core against its floor and a memcpy.

uint32_t ProgressBitsOf(int64_t code) {
  return model::FloatBits(ProgressOf(code));
}

// One thread: RGBA frames through RenderTransition, as the frei0r plug-in
// and the page draw them, each job beside the floor and a memcpy.
void PairedOneThread(const FrameSize& size) {
  BenchFrames frames(size.width, size.height, kRgbaPixelBytes);
  const TransitionFrames region = RegionOf(frames);
  const size_t bytes = static_cast<size_t>(frames.RegionBytes());
  std::vector<PairedSubject> subjects = {
      {"memcpy", [&] { std::memcpy(frames.dest, frames.a, bytes); }},
      {"floor", [&] { BlendFloor(region, kFloorWeightB); }},
      {"whole-rows", [&] { BlendWholeRows(region, kFloorWeightB, ChosenRowKernel().function); }},
  };
  const char* const jobs[] = {"first-half", "second-half", "start", "end"};
  for (int job = 0; job < 4; ++job) {
    const uint32_t bits = ProgressBitsOf(job);
    subjects.push_back({jobs[job], [&, bits] { RenderTransition(region, bits); }});
  }
  PairedRounds(std::move(subjects))
      .Measure({"core", ChosenRowKernel().name, "packed", size.width, size.height, 1});
}

// One thread: hard-edged choices (a count of rings, the outer ring first,
// an off-centre centre, easing alone), each in both halves, beside the
// defaults, the floor and a memcpy in the same rounds.
struct NamedChoices {
  const char* name;
  TransitionChoices choices;
};

std::vector<NamedChoices> HardEdgedChoices() {
  std::vector<NamedChoices> named;
  TransitionChoices easing;
  easing.easing = TransitionEasing::kInOut;
  named.push_back({"easing-in-out", easing});
  TransitionChoices outer;
  outer.outer_first = true;
  named.push_back({"outer-first", outer});
  TransitionChoices centre;
  centre.centre_x = static_cast<int32_t>(0.2 * kCentreScale);
  centre.centre_y = static_cast<int32_t>(0.8 * kCentreScale);
  named.push_back({"centre-0.2-0.8", centre});
  for (const char* rings : {"rings-16", "rings-32", "rings-64"}) {
    TransitionChoices cells;
    cells.cells = std::atoi(rings + 6);
    named.push_back({rings, cells});
  }
  return named;
}

// One thread, soft edges: RGBA frames at each softness, both halves, beside
// the soft floor (every pixel by a weight of its own), the plain floor and
// a memcpy.
void PairedSoft(const FrameSize& size) {
  BenchFrames frames(size.width, size.height, kRgbaPixelBytes);
  const TransitionFrames region = RegionOf(frames);
  const size_t bytes = static_cast<size_t>(frames.RegionBytes());
  std::vector<PairedSubject> subjects = {
      {"memcpy", [&] { std::memcpy(frames.dest, frames.a, bytes); }},
      {"floor", [&] { BlendFloor(region, kFloorWeightB); }},
      {"soft-floor", [&] { SoftBlendFloor(region); }},
  };
  const char* const halves[] = {"first-half", "second-half"};
  for (int32_t softness : {1, 16, 64, 128, 256}) {
    TransitionChoices choices;
    choices.softness = softness;
    for (int half = 0; half < 2; ++half) {
      const uint32_t bits = ProgressBitsOf(half);
      subjects.push_back({"softness-" + std::to_string(softness) + "/" + halves[half],
                          [&, bits, choices] { RenderTransition(region, bits, choices); }});
    }
  }
  PairedRounds(std::move(subjects), "soft-floor")
      .Measure({"core", ChosenRowKernel().name, "soft", size.width, size.height, 1});
}

void PairedHardChoices(const FrameSize& size) {
  BenchFrames frames(size.width, size.height, kRgbaPixelBytes);
  const TransitionFrames region = RegionOf(frames);
  const size_t bytes = static_cast<size_t>(frames.RegionBytes());
  std::vector<PairedSubject> subjects = {
      {"memcpy", [&] { std::memcpy(frames.dest, frames.a, bytes); }},
      {"floor", [&] { BlendFloor(region, kFloorWeightB); }},
  };
  const char* const halves[] = {"first-half", "second-half"};
  for (int job = 0; job < 2; ++job) {
    const uint32_t bits = ProgressBitsOf(job);
    subjects.push_back({halves[job], [&, bits] { RenderTransition(region, bits); }});
    for (const NamedChoices& named : HardEdgedChoices()) {
      const TransitionChoices choices = named.choices;
      subjects.push_back({std::string(named.name) + "/" + halves[job],
                          [&, bits, choices] { RenderTransition(region, bits, choices); }});
      // Rings drawn by the plain kernel in parts, as they were before the
      // runs kernel: what the runs kernel is weighed against.
      if (choices.cells > kMinCells) {
        const PatternWindow whole{region.width, region.height, 0, 0};
        subjects.push_back(
            {std::string("parts-") + named.name + "/" + halves[job], [&, bits, choices, whole] {
               RenderHardEdgedWindowInParts(region, whole, bits, choices);
             }});
      }
    }
  }
  PairedRounds(std::move(subjects))
      .Measure({"core", ChosenRowKernel().name, "choices", size.width, size.height, 1});
}

// Several threads: TransitionThreads beside the floor on as many threads
// (FloorThreads), a frame that does nothing through each of the two pools,
// and a one-thread memcpy for scale.
void PairedThreads(const FrameSize& size, int32_t threads) {
  BenchFrames frames(size.width, size.height, kRgbaPixelBytes);
  const TransitionFrames region = RegionOf(frames);
  const size_t bytes = static_cast<size_t>(frames.RegionBytes());
  TransitionThreads drawing(threads);
  FloorThreads floor(threads);
  std::vector<PairedSubject> subjects = {
      {"memcpy", [&] { std::memcpy(frames.dest, frames.a, bytes); }},
      {"floor", [&] { floor.Render(region, kFloorWeightB); }},
      {"first-half", [&] { drawing.Render(region, ProgressBitsOf(0)); }},
      {"second-half", [&] { drawing.Render(region, ProgressBitsOf(1)); }},
      // The hand-off alone: a frame of no rows through each pool.
      {"noop", [&] { drawing.HandOutNothing(); }},
      {"floor-noop",
       [&, region] {
         TransitionFrames no_rows = region;
         no_rows.height = 0;
         floor.Render(no_rows, kFloorWeightB);
       }},
  };
  PairedRounds(std::move(subjects))
      .Measure({"core", ChosenRowKernel().name, "packed", size.width, size.height, threads});
}

// Below the streaming threshold: first-half frames with ordinary stores,
// with and without touching the source a copying run skips, on frames in
// the caches (the same frames every time) and on frames that are not (the
// next of ColdFrames' sets every time), beside the floor on the same frames.
void PairedTouch(const FrameSize& size, int pixel_bytes, bool cold) {
  BenchFrames warm(size.width, size.height, pixel_bytes);
  std::unique_ptr<ColdFrames> sets;
  if (cold) sets = std::make_unique<ColdFrames>(size.width, size.height, pixel_bytes);
  auto next = [&]() -> const BenchFrames& { return cold ? sets->Next() : warm; };
  const int percent = model::Percent(ProgressOf(0));
  const DiamondRowFunction kernel = ChosenRowKernel().function;
  auto draw = [&, percent, kernel](RowStores stores) {
    RenderDiamondRegionWithStores(RegionOf(next()), percent < 50, model::WeightB(percent), kernel,
                                  stores);
  };
  std::vector<PairedSubject> subjects = {
      {"floor", [&] { BlendFloorRows(RegionOf(next()), 0, size.height, kFloorWeightB, false); }},
      {"ordinary", [&] { draw(RowStores::kOrdinary); }},
      {"ordinary-touching", [&] { draw(RowStores::kOrdinaryTouching); }},
  };
  const std::string layout =
      std::string(cold ? "cold" : "warm") + "-" + std::to_string(pixel_bytes) + "B";
  PairedRounds(std::move(subjects), "ordinary")
      .Measure({"stores", ChosenRowKernel().name, layout, size.width, size.height, 1});
}

int RunPaired() {
  if (!BlendFloorRuns()) {
    std::fprintf(stderr, "frame_bench: the floor needs AVX2, which this CPU lacks\n");
    return 2;
  }
  std::printf("# %s",
              "path\ttier\tlayout\twidth\theight\tthreads\tsubject\tmicroseconds\t"
              "floor_ratio\tfloor_q1\tfloor_q3\tmemcpy_ratio\tmemcpy_q1\tmemcpy_q3\trounds\n");
  for (const FrameSize& size : PairedSizes()) PairedOneThread(size);
  for (const FrameSize& size : PairedSizes(1920)) PairedHardChoices(size);
  for (const FrameSize& size : PairedSizes(1920)) PairedSoft(size);
  for (const FrameSize& size : {FrameSize{640, 480}, FrameSize{960, 540}, FrameSize{1280, 720}}) {
    for (int pixel_bytes : {3, 4}) {
      for (bool cold : {false, true}) PairedTouch(size, pixel_bytes, cold);
    }
    if (BenchSmokeRun()) break;
  }
  for (const FrameSize& size : PairedSizes(1920)) {
    for (int32_t threads : {2, 4, 8}) PairedThreads(size, threads);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return BenchmarkOrPairedMain(argc, argv, RunPaired);
}
