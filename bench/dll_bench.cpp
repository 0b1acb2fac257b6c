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
// Each subject is timed in its own steady state, so that what one leaves in
// the caches does not change another's time (after a frame written with
// streaming stores, one or two warm-up runs of a copy are not enough): a
// round runs the memcpy and each job five times in a row, timing the last
// four, and every subject takes its turn in every round, so that a slow
// spell of this shared machine hits them alike. The best of all rounds
// counts.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_frames.h"
#include "cpu_features.h"
#include "diamond_model.h"
#include "diamond_row.h"
#include "host_records.h"
#include "plugin_exports.h"

namespace {

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// The best time of the runs after the first.
template <typename Work>
double SteadySeconds(int runs, Work work) {
  work();
  double best = 1e30;
  for (int run = 1; run < runs; ++run) {
    const double start = Now();
    work();
    best = std::min(best, Now() - start);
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

struct Size {
  int width, height;
};

// Rounds until about a second has passed, at least three: enough for a
// best of many where a frame is fast, and bounded where it is slow (the C
// kernels).
constexpr double kSecondsPerMeasurement = 1.0;
constexpr int kMinRounds = 3;
constexpr int kMaxRounds = 2000;
constexpr int kRunsInARow = 5;

void MeasureFrames(ApplyEffectFunction apply, const char* tier, FrameLayout layout,
                   const Size& size, bool with_model) {
  BenchFrames frames(size.width, size.height, 3, layout);
  uint8_t header[40] = {};
  std::memcpy(header + 4, &frames.width, 4);
  const size_t row = frames.RowBytes();
  auto copy = [&] {
    for (int y = 0; y < frames.height; ++y) {
      std::memcpy(frames.dest + static_cast<size_t>(y) * frames.stride,
                  frames.a + static_cast<size_t>(y) * frames.stride, row);
    }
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
  }
  double best_copy = 1e30, best_job[4] = {1e30, 1e30, 1e30, 1e30};
  const double start = Now();
  for (int round = 0; round < kMaxRounds; ++round) {
    if (round >= kMinRounds && Now() - start > kSecondsPerMeasurement) break;
    best_copy = std::min(best_copy, SteadySeconds(kRunsInARow, copy));
    for (int j = 0; j < 4; ++j) {
      best_job[j] =
          std::min(best_job[j], SteadySeconds(kRunsInARow, [&] { apply(1, &params[j]); }));
    }
  }
  const char* layout_name = LayoutName(layout);
  std::printf("dll\t%s\t%s\tmemcpy\t%d\t%d\tregion\t%.1f\n", tier, layout_name, size.width,
              size.height, best_copy * 1e6);
  for (int j = 0; j < 4; ++j) {
    std::printf("dll\t%s\t%s\tplugin\t%d\t%d\t%s\t%.1f\n", tier, layout_name, size.width,
                size.height, JobName(progresses[j]), best_job[j] * 1e6);
  }
  if (with_model) {
    for (int j = 0; j < 2; ++j) {
      const double slow = SteadySeconds(3, [&] {
        model::ApplyEffect(frames.dest, frames.a, frames.b, frames.width, progresses[j], 0, 0,
                           frames.width, frames.height);
      });
      std::printf("dll\t%s\t%s\tper-pixel\t%d\t%d\t%s\t%.1f\n", tier, layout_name, size.width,
                  size.height, JobName(progresses[j]), slow * 1e6);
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

  const char* tier = TierName();
  const Size sizes[] = {{640, 480}, {1920, 1080}, {3840, 2160}};
  std::printf("# side\ttier\tlayout\tsubject\twidth\theight\tjob\tmicroseconds\n");
  for (const Size& size : sizes) {
    MeasureFrames(apply, tier, FrameLayout::kStaggered, size, all_layouts && size.width <= 1920);
    if (!all_layouts) continue;
    MeasureFrames(apply, tier, FrameLayout::kSamePageOffset, size, false);
    MeasureFrames(apply, tier, FrameLayout::kDestinationOff, size, false);
  }
  return 0;
}
