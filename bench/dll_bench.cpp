// SPDX-License-Identifier: MIT
// The real DLL through its export, under Wine or on Windows, beside a
// row-by-row memcpy of the same region and the per-pixel model of the
// tests, all in the same run. Prints one tab-separated line per measurement.
//
// Usage: diamond_dll_bench DLL [all-layouts]
// The DLL chooses its kernel tier when it loads, under the
// DIAMONDFADE_DISABLE the caller set; the lines name that tier, found with
// the renderer's own table and the same mask. With all-layouts the frames
// are also measured at one page offset and with the destination 8 bytes off
// the sources' alignment.
//
// Each round times the memcpy, the floor (bench/blend_floor.h: every byte
// blended, AVX2) and each job in its own steady state, every subject in
// every round in a fresh order (bench/paired_rounds.h); the ratios are
// medians of per-round ratios.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_frames.h"
#include "blend_floor.h"
#include "diamond/kernels.h"
#include "diamond/transition.h"
#include "diamond_model.h"
#include "host_records.h"
#include "paired_rounds.h"
#include "plugin_exports.h"
#include "whole_rows.h"

using diamond::ChooseRowKernel;
using diamond::ChosenRowKernel;
using diamond::CpuFeaturesNamedIn;
using diamond::RenderTransition;
using diamond::TransitionFrames;

namespace {

// The best time of `runs` runs after one untimed, for the per-pixel model,
// which is too slow for rounds.
template <typename Work>
double SteadySeconds(int runs, Work work) {
  using Clock = std::chrono::steady_clock;
  work();
  double best = 1e30;
  for (int run = 0; run < runs; ++run) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// The tier the DLL runs: the fastest in the table under the user's mask, as
// the DLL reads it.
const char* TierName() {
  char disabled[256] = {};
  const DWORD length = GetEnvironmentVariableA("DIAMONDFADE_DISABLE", disabled, sizeof disabled);
  ChooseRowKernel(length < sizeof disabled ? CpuFeaturesNamedIn(disabled) : 0);
  return ChosenRowKernel().name;
}

const char* JobName(float progress) {
  if (progress == 0.0f) return "start";
  if (progress == 1.0f) return "end";
  return progress < 0.5f ? "first-half" : "second-half";
}

void MeasureFrames(ApplyEffectFunction apply, const char* tier, FrameLayout layout,
                   const FrameSize& size, bool with_model) {
  BenchFrames frames(size.width, size.height, 3, layout);
  uint8_t header[40] = {};
  std::memcpy(header + 4, &frames.width, 4);
  const size_t row = frames.RowBytes();
  const TransitionFrames region{frames.a,      frames.b,      frames.dest,       frames.width,
                                frames.height, frames.stride, frames.pixel_bytes};
  std::vector<PairedSubject> subjects = {
      {"memcpy",
       [&] {
         for (int y = 0; y < frames.height; ++y) {
           std::memcpy(frames.dest + static_cast<size_t>(y) * frames.stride,
                       frames.a + static_cast<size_t>(y) * frames.stride, row);
         }
       }},
      {"floor", [&] { BlendFloor(region, kFloorWeightB); }},
  };
  const float progresses[] = {0.3f, 0.8f, 0.0f, 1.0f};
  EffParams params[4] = {};
  for (int j = 0; j < 4; ++j) {
    params[j].lpDestBits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(frames.dest));
    params[j].lpbiFrame = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(header));
    params[j].lpSrcABits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(frames.a));
    params[j].lpSrcBBits = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(frames.b));
    params[j].fProgress = progresses[j];
    params[j].nWidth = frames.width;
    params[j].nHeight = frames.height;
    EffParams* job = &params[j];
    subjects.push_back({JobName(progresses[j]), [apply, job] { apply(1, job); }});
  }
  // The same first-half frame through the renderer compiled into this
  // program, with the same tier: what the DLL's export adds, if anything.
  const uint32_t first_half = model::FloatBits(progresses[0]);
  subjects.push_back(
      {"renderer-first-half", [&, first_half] { RenderTransition(region, first_half); }});
  subjects.push_back(
      {"whole-rows", [&] { BlendWholeRows(region, kFloorWeightB, ChosenRowKernel().function); }});
  PairedRounds(std::move(subjects))
      .Measure({"dll", tier, LayoutName(layout), size.width, size.height, 1});
  if (with_model) {
    for (int j = 0; j < 2; ++j) {
      const double slow = SteadySeconds(BenchSmokeRun() ? 1 : 3, [&] {
        model::ApplyEffect(frames.dest, frames.a, frames.b, frames.width, progresses[j], 0, 0,
                           frames.width, frames.height);
      });
      std::printf("dll\t%s\t%s\t%d\t%d\t1\tper-pixel-%s\t%.1f\t-\t-\t-\t-\t-\t-\t1\n", tier,
                  LayoutName(layout), size.width, size.height, JobName(progresses[j]), slow * 1e6);
    }
  }
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "diamondfade.dll";
  const bool all_layouts = argc > 2 && std::strcmp(argv[2], "all-layouts") == 0;
  if (argc > 2 && !all_layouts) {
    std::fprintf(stderr, "dll_bench: unknown option %s (all-layouts expected)\n", argv[2]);
    return 2;
  }
  HMODULE module = LoadLibraryA(path);
  if (module == nullptr) {
    std::fprintf(stderr, "dll_bench: cannot load %s\n", path);
    return 2;
  }
  auto apply = reinterpret_cast<ApplyEffectFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "vxDLLApplyEffect")));
  if (apply == nullptr) {
    std::fprintf(stderr, "dll_bench: %s has no vxDLLApplyEffect\n", path);
    return 2;
  }

  if (!BlendFloorRuns()) {
    std::fprintf(stderr, "dll_bench: the floor needs AVX2, which this CPU lacks\n");
    return 2;
  }
  const char* tier = TierName();
  // The fastest tier (all-layouts) at every size; the slower ones, and the
  // other layouts, at 640 x 480, 1080p and 4K.
  for (const FrameSize& size : PairedSizes()) {
    const bool in_every_tier_run = size.width == 640 || size.width == 1920 || size.width == 3840;
    if (!all_layouts && !in_every_tier_run) continue;
    MeasureFrames(apply, tier, FrameLayout::kStaggered, size, all_layouts && size.width <= 1920);
    if (!all_layouts || !in_every_tier_run) continue;
    MeasureFrames(apply, tier, FrameLayout::kSamePageOffset, size, false);
    MeasureFrames(apply, tier, FrameLayout::kDestinationOff, size, false);
  }
  return 0;
}
