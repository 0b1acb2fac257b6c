// The real DLL through its export, under Wine or on Windows: best of several
// QueryPerformanceCounter timings per job, beside a row-by-row memcpy of the
// same region and the per-pixel model of the tests, all in the same run.
// Prints one tab-separated line per measurement.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_frames.h"
#include "diamond_model.h"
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

template <typename Work>
double Seconds(Work work) {
  const double start = Now();
  work();
  return Now() - start;
}

const char* JobName(float progress) {
  if (progress == 0.0f) return "start";
  if (progress == 1.0f) return "end";
  return progress < 0.5f ? "first-half" : "second-half";
}

}  // namespace

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "diamondfade.dll";
  HMODULE module = LoadLibraryA(path);
  if (module == nullptr) {
    std::fprintf(stderr, "dll_bench: cannot load %s\n", path);
    return 2;
  }
  auto apply = reinterpret_cast<ApplyEffectFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "vxDLLApplyEffect")));

  const int sizes[][2] = {{640, 480}, {1920, 1080}, {3840, 2160}};
  const float progresses[] = {0.3f, 0.8f, 0.0f, 1.0f};
  std::printf("# side\tsubject\twidth\theight\tjob\tmicroseconds\n");
  for (const auto& size : sizes) {
    BenchFrames frames(size[0], size[1]);
    const int rounds = size[0] >= 3840 ? 20 : size[0] >= 1920 ? 60 : 300;
    uint8_t header[40] = {};
    std::memcpy(header + 4, &frames.width, 4);
    const size_t row = static_cast<size_t>(frames.width) * 3;
    auto copy = [&] {
      for (int y = 0; y < frames.height; ++y) {
        std::memcpy(frames.dest + static_cast<size_t>(y) * frames.stride,
                    frames.a + static_cast<size_t>(y) * frames.stride, row);
      }
    };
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
    // Round-robin: the memcpy and every job take turns, so a slow spell of
    // this shared machine hits them alike and the ratios stay fair.
    double best_copy = 1e30, best_job[4] = {1e30, 1e30, 1e30, 1e30};
    copy();
    for (int round = 0; round < rounds; ++round) {
      best_copy = std::min(best_copy, Seconds(copy));
      for (int j = 0; j < 4; ++j) {
        best_job[j] = std::min(best_job[j], Seconds([&] { apply(1, &params[j]); }));
      }
    }
    std::printf("dll\tmemcpy\t%d\t%d\tregion\t%.1f\n", size[0], size[1], best_copy * 1e6);
    for (int j = 0; j < 4; ++j) {
      std::printf("dll\tplugin\t%d\t%d\t%s\t%.1f\n", size[0], size[1], JobName(progresses[j]),
                  best_job[j] * 1e6);
    }
    if (size[0] <= 1920) {
      for (int j = 0; j < 2; ++j) {
        double slow = 1e30;
        for (int r = 0; r < 2; ++r) {
          slow = std::min(slow, Seconds([&] {
                            model::ApplyEffect(frames.dest, frames.a, frames.b, frames.width,
                                               progresses[j], 0, 0, frames.width, frames.height);
                          }));
        }
        std::printf("dll\tper-pixel\t%d\t%d\t%s\t%.1f\n", size[0], size[1], JobName(progresses[j]),
                    slow * 1e6);
      }
    }
    std::fflush(stdout);
  }
  return 0;
}
