// The native core against a memcpy of the same region in the same run, and
// against the straightforward per-pixel model of the tests.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench_frames.h"
#include "diamond_model.h"
#include "diamond_renderer.h"
#include "diamond_row.h"
#include "frame_job.h"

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

void BM_Memcpy(benchmark::State& state) {
  BenchFrames frames(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const size_t row = static_cast<size_t>(frames.width) * 3;
  for (auto _ : state) {
    for (int y = 0; y < frames.height; ++y) {
      std::memcpy(frames.dest + static_cast<size_t>(y) * frames.stride,
                  frames.a + static_cast<size_t>(y) * frames.stride, row);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * frames.RegionBytes());
}

// One frame job at a time through the frame logic, with the kernel the
// module chooses.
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
  BenchFrames frames(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  TimeFrameJob(state, frames, ProgressOf(state.range(2)));
}

// A first-half frame with the three frames at one offset within a page.
void BM_ApplyFrameJobSamePageOffset(benchmark::State& state) {
  BenchFrames frames(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                     BenchFrames::PageOffsets::kSame);
  TimeFrameJob(state, frames, ProgressOf(0));
}

// The renderer with one tier of kernels (C, SSE2, SSSE3, AVX2), in-between
// frames.
void BM_RenderWithKernel(benchmark::State& state) {
  BenchFrames frames(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  RowKernel kernels[8];
  const size_t count = UsableRowKernels(DetectCpuFeatures(), kernels, 8);
  const size_t index = static_cast<size_t>(state.range(3));
  if (index >= count) {
    state.SkipWithError("kernel not supported on this CPU");
    return;
  }
  state.SetLabel(kernels[index].name);
  const int percent = model::Percent(ProgressOf(state.range(2)));
  const TransitionFrames region{frames.a,      frames.b,      frames.dest,   frames.width,
                                frames.height, frames.stride, kDibPixelBytes};
  for (auto _ : state) {
    RenderDiamondRegion(region, percent < 50, model::WeightB(percent), kernels[index].function);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * frames.RegionBytes());
}

// Every pixel blended, row by row, with no diamonds: what reading both
// sources whole costs on this machine, for comparison with the frames above.
void BM_BlendEveryPixel(benchmark::State& state) {
  BenchFrames frames(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  DiamondRow row{};
  row.bytes = static_cast<size_t>(frames.width) * 3;
  for (size_t& change : row.side_change) change = row.bytes;
  row.starts_on_first_side = true;
  row.first_half = true;
  row.weight_b = 128;
  const DiamondRowFunction blend = ChosenRowKernel().function;
  for (auto _ : state) {
    for (int y = 0; y < frames.height; ++y) {
      const size_t at = static_cast<size_t>(y) * frames.stride;
      row.src_a = frames.a + at;
      row.src_b = frames.b + at;
      row.dest = frames.dest + at;
      blend(row);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * frames.RegionBytes());
}

void BM_PerPixelModel(benchmark::State& state) {
  BenchFrames frames(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const float progress = ProgressOf(state.range(2));
  for (auto _ : state) {
    model::ApplyEffect(frames.dest, frames.a, frames.b, frames.width, progress, 0, 0, frames.width,
                       frames.height);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * frames.RegionBytes());
}

const int kSizes[][2] = {{640, 480}, {1920, 1080}, {3840, 2160}};

void SizeArgs(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"w", "h"});
  for (const auto& size : kSizes) bench->Args({size[0], size[1]});
}

void JobArgs(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"w", "h", "job"});
  for (const auto& size : kSizes) {
    for (int job = 0; job < 4; ++job) bench->Args({size[0], size[1], job});
  }
}

void KernelArgs(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"w", "h", "job", "kernel"});
  for (const auto& size : kSizes) {
    for (int job = 0; job < 2; ++job) {
      for (int kernel = 0; kernel < 4; ++kernel) bench->Args({size[0], size[1], job, kernel});
    }
  }
}

void ModelArgs(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"w", "h", "job"});
  for (int job = 0; job < 2; ++job) {
    bench->Args({640, 480, job});
    bench->Args({1920, 1080, job});
  }
}

BENCHMARK(BM_Memcpy)->Apply(SizeArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyFrameJob)->Apply(JobArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApplyFrameJobSamePageOffset)->Apply(SizeArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderWithKernel)->Apply(KernelArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlendEveryPixel)->Apply(SizeArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PerPixelModel)->Apply(ModelArgs)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
