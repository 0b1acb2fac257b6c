// SPDX-License-Identifier: MIT
// The OpenFX plug-in's render action through the test host, on 8-bit RGBA
// frames, against a memcpy of the same bytes (width x height x 4) in the
// same run: what a host pays a frame, with 1 thread and with the bands on 8
// threads of the host's multithread suite.
// Usage: diamond_ofx_bench [benchmark options | --paired]; DIAMOND_OFX_BINARY
// names the bundle's binary. With --paired, the render action against its
// floor (bench/blend_floor.h; on 8 threads, the floor on 8 threads) and a
// memcpy in paired rounds (bench/paired_rounds.h); on 8 threads also a frame
// that does nothing sent through each pool, the host's and the floor's; and
// each choice of bench/choice_cases.h against its floor.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "benchmark_main.h"
#include "blend_floor.h"
#include "choice_cases.h"
#include "diamond/kernels.h"
#include "floor_threads.h"
#include "paired_rounds.h"
#include "test_host.h"

using diamond::ChosenRowKernel;
using diamond::SampleBytes;
using diamond::SampleType;
using diamond::TransitionFrames;

namespace {

using testhost::Effect;
using testhost::Host;
using testhost::TestImage;

struct OfxFrame {
  Host host;
  std::unique_ptr<TestImage> from, to, dest;
  Effect* instance = nullptr;
  OfxRectI window{};
  bool ready = false;

  int pixel_bytes = 4;

  OfxFrame(int width, int height, double progress, unsigned int threads,
           SampleType sample = SampleType::kByte) {
    const char* binary = std::getenv("DIAMOND_OFX_BINARY");
    if (binary == nullptr || !host.Load(binary).empty()) return;
    window = OfxRectI{0, 0, width, height};
    pixel_bytes = 4 * SampleBytes(sample);
    const char* depth = sample == SampleType::kShort   ? kOfxBitDepthShort
                        : sample == SampleType::kFloat ? kOfxBitDepthFloat
                                                       : kOfxBitDepthByte;
    const testhost::ImageLayout layout{window, pixel_bytes, 0,
                                       false,  depth,       kOfxImageComponentRGBA};
    from = testhost::MakeImage(layout, 1, true);
    to = testhost::MakeImage(layout, 2, true);
    dest = testhost::MakeImage(layout, 3, false);
    dest->properties.SetInts(kOfxImagePropRegionOfDefinition, {0, 0, width, height});
    instance = host.CreateInstance(kOfxImageEffectContextTransition);
    if (instance == nullptr) return;
    instance->clips["SourceFrom"]->image = from.get();
    instance->clips["SourceTo"]->image = to.get();
    instance->clips["Output"]->image = dest.get();
    instance->params.params["Transition"]->value = progress;
    host.SetThreads(threads);
    ready = true;
  }

  size_t bytes() const { return size_t(window.x2) * size_t(window.y2) * size_t(pixel_bytes); }
};

double ProgressOf(int64_t code) {
  return code == 0 ? 0.3 : 0.8;
}  // first half, second half

void BM_OfxMemcpy(benchmark::State& state) {
  OfxFrame frame(int(state.range(0)), int(state.range(1)), 0.3, 1);
  if (!frame.ready) {
    state.SkipWithError("the plug-in did not load (DIAMOND_OFX_BINARY)");
    return;
  }
  const uint8_t* source = frame.from->Pixel(0, 0);
  uint8_t* dest = frame.dest->Pixel(0, 0);
  for (auto _ : state) {
    std::memcpy(dest, source, frame.bytes());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(frame.bytes()));
}

void RenderEachIteration(benchmark::State& state, OfxFrame& frame) {
  for (auto _ : state) {
    if (frame.host.Render(frame.instance, testhost::RenderRequest{0.0, frame.window, 1.0}) !=
        kOfxStatOK) {
      state.SkipWithError("the render failed");
      return;
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(frame.bytes()));
}

void BM_OfxRender(benchmark::State& state) {
  OfxFrame frame(int(state.range(0)), int(state.range(1)), ProgressOf(state.range(3)),
                 unsigned(state.range(2)));
  if (!frame.ready) {
    state.SkipWithError("the plug-in did not load (DIAMOND_OFX_BINARY)");
    return;
  }
  RenderEachIteration(state, frame);
}

void Sizes(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"w", "h"});
  for (const auto& size : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    bench->Args({size.first, size.second});
    if (BenchSmokeRun()) break;
  }
}

void RenderCases(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"w", "h", "threads", "half"});
  for (const auto& size : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
    for (int threads : {1, 8}) {
      for (int half : {0, 1}) bench->Args({size.first, size.second, threads, half});
    }
    if (BenchSmokeRun()) break;
  }
}

BENCHMARK(BM_OfxMemcpy)->Apply(Sizes)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_OfxRender)->Apply(RenderCases)->Unit(benchmark::kMicrosecond)->UseRealTime();

void DoNothing(unsigned int, unsigned int, void*) {}

// --paired: one instance, its Transition parameter set before each render,
// on `threads` of the host's threads.
bool PairedRenders(OfxFrame& frame, int32_t threads) {
  const int width = frame.window.x2, height = frame.window.y2;
  const TransitionFrames region{frame.from->Pixel(0, 0),
                                frame.to->Pixel(0, 0),
                                frame.dest->Pixel(0, 0),
                                width,
                                height,
                                frame.from->Pixel(0, 1) - frame.from->Pixel(0, 0),
                                4};
  FloorThreads floor_threads(threads);
  bool failed = false;
  std::vector<PairedSubject> subjects = {
      {"memcpy",
       [&] { std::memcpy(frame.dest->Pixel(0, 0), frame.from->Pixel(0, 0), frame.bytes()); }},
      {"floor",
       [&] {
         if (threads == 1) {
           BlendFloor(region, kFloorWeightB);
         } else {
           floor_threads.Render(region, kFloorWeightB);
         }
       }},
  };
  const std::pair<const char*, double> jobs[] = {
      {"first-half", 0.3}, {"second-half", 0.8}, {"start", 0.0}, {"end", 1.0}};
  if (threads > 1) {
    // What handing a frame to the threads costs, apart from the work: a
    // frame of no rows through the floor's pool, and a function that does
    // nothing through the host's multithread suite, as the plug-in's bands
    // go.
    const TransitionFrames no_rows{
        region.src_a, region.src_b, region.dest, width, 0, region.stride, 4};
    subjects.push_back({"floor-noop", [&floor_threads, no_rows] {
                          floor_threads.Render(no_rows, kFloorWeightB);
                        }});
    subjects.push_back({"noop", [&frame, threads] {
                          frame.host.pool_.Run(DoNothing, unsigned(threads), nullptr);
                        }});
  }
  for (const auto& job : jobs) {
    if (threads > 1 && job.second != 0.3 && job.second != 0.8) continue;
    const double progress = job.second;
    subjects.push_back(
        {job.first, [&frame, &failed, progress, threads] {
           frame.instance->params.params["Transition"]->value = progress;
           frame.host.SetThreads(unsigned(threads));
           if (frame.host.Render(frame.instance, testhost::RenderRequest{0.0, frame.window, 1.0}) !=
               kOfxStatOK) {
             failed = true;
           }
         }});
  }
  PairedRounds(std::move(subjects))
      .Measure({"ofx", ChosenRowKernel().name, "packed", width, height, threads});
  return !failed;
}

// The instance's choice parameters as a host's user sets them.
void SetChoiceParams(Effect& instance, const ChoiceCase& choice) {
  auto& params = instance.params.params;
  params["Softness"]->value = choice.softness_fraction();
  params["OuterRingFirst"]->value = choice.outer_first ? 1.0 : 0.0;
  params["Rings"]->value = choice.rings;
  params["Centre"]->value = choice.centre_x;
  params["Centre"]->second = choice.centre_y;
  params["Easing"]->value = choice.easing;
}

const ChoiceCase kDefaultChoices{"defaults", 0, false, 8, 0.5, 0.5, 0, "linear"};

// One measurement on one thread: the render action with each choice that
// `takes` accepts, a first-half and a second-half frame, beside the
// defaults, a memcpy and the frame's floor; with `soft_floor` beside the
// soft floor too, and divided by it.
bool PairedChoiceRenders(OfxFrame& frame, SampleType sample, const char* layout, bool soft_floor,
                         bool (*takes)(const ChoiceCase&)) {
  const int width = frame.window.x2, height = frame.window.y2;
  const TransitionFrames region{frame.from->Pixel(0, 0),
                                frame.to->Pixel(0, 0),
                                frame.dest->Pixel(0, 0),
                                width,
                                height,
                                frame.from->Pixel(0, 1) - frame.from->Pixel(0, 0),
                                frame.pixel_bytes,
                                sample};
  bool failed = false;
  auto render = [&frame, &failed](const ChoiceCase& choice, double progress) {
    return [&frame, &failed, choice, progress] {
      SetChoiceParams(*frame.instance, choice);
      frame.instance->params.params["Transition"]->value = progress;
      frame.host.SetThreads(1);
      if (frame.host.Render(frame.instance, testhost::RenderRequest{0.0, frame.window, 1.0}) !=
          kOfxStatOK) {
        failed = true;
      }
    };
  };
  std::vector<PairedSubject> subjects = {
      {"memcpy",
       [&] { std::memcpy(frame.dest->Pixel(0, 0), frame.from->Pixel(0, 0), frame.bytes()); }},
      {"floor", [&] { BlendFloor(region, kFloorWeightB); }},
  };
  if (soft_floor) subjects.push_back({"soft-floor", [&] { SoftBlendFloor(region); }});
  for (const ChoiceJob& job : ChoiceJobs()) {
    subjects.push_back({job.name, render(kDefaultChoices, job.progress)});
  }
  for (const ChoiceCase& choice : ChoiceCases()) {
    if (!takes(choice)) continue;
    for (const ChoiceJob& job : ChoiceJobs()) {
      subjects.push_back({ChoiceSubject(choice, job), render(choice, job.progress)});
    }
  }
  PairedRounds(std::move(subjects), soft_floor ? "soft-floor" : "floor")
      .Measure({"ofx", ChosenRowKernel().name, layout, width, height, 1});
  SetChoiceParams(*frame.instance, kDefaultChoices);
  return !failed;
}

bool IsHardEdged(const ChoiceCase& choice) {
  return !choice.soft();
}
bool IsSoft(const ChoiceCase& choice) {
  return choice.soft();
}
// At 16 bits and float: the hard-edged choices and one softness.
bool IsMeasuredAtEveryDepth(const ChoiceCase& choice) {
  return !choice.soft() || choice.softness == 64;
}

// --paired, the choices at 8 bits: hard edges beside the floor (layout
// "choices"), softness beside the soft floor ("soft").
bool PairedChoices(OfxFrame& frame, bool soft) {
  return PairedChoiceRenders(frame, SampleType::kByte, soft ? "soft" : "choices", soft,
                             soft ? IsSoft : IsHardEdged);
}

// --paired at 16 bits and float, against that depth's floor (the same pass
// and arithmetic at its own depth) in the same rounds.
bool PairedDepthRenders(OfxFrame& frame, SampleType sample) {
  return PairedChoiceRenders(frame, sample, sample == SampleType::kShort ? "rgba16" : "rgba-float",
                             false, IsMeasuredAtEveryDepth);
}

int RunPairedDepths() {
  for (SampleType sample : {SampleType::kShort, SampleType::kFloat}) {
    for (const FrameSize& size : PairedSizes(1920)) {
      OfxFrame frame(size.width, size.height, 0.3, 1, sample);
      if (!frame.ready) {
        std::fprintf(stderr, "ofx_bench: the plug-in did not load (DIAMOND_OFX_BINARY)\n");
        return 2;
      }
      if (!PairedDepthRenders(frame, sample)) {
        std::fprintf(stderr, "ofx_bench: a %s render failed at %d x %d\n",
                     sample == SampleType::kShort ? "16-bit" : "float", size.width, size.height);
        return 1;
      }
    }
  }
  return 0;
}

int RunPaired() {
  if (!BlendFloorRuns()) {
    std::fprintf(stderr, "ofx_bench: the floor needs AVX2, which this CPU lacks\n");
    return 2;
  }
  for (const FrameSize& size : PairedSizes()) {
    OfxFrame frame(size.width, size.height, 0.3, 1);
    if (!frame.ready) {
      std::fprintf(stderr, "ofx_bench: the plug-in did not load (DIAMOND_OFX_BINARY)\n");
      return 2;
    }
    for (int32_t threads : {1, 8}) {
      if (threads > 1 && size.width < 1920 && !BenchSmokeRun()) continue;
      if (!PairedRenders(frame, threads)) {
        std::fprintf(stderr, "ofx_bench: a render failed at %d x %d\n", size.width, size.height);
        return 1;
      }
    }
    if (size.width < 1920 && !BenchSmokeRun()) continue;
    for (bool soft : {false, true}) {
      if (!PairedChoices(frame, soft)) {
        std::fprintf(stderr, "ofx_bench: a render with choices failed at %d x %d\n", size.width,
                     size.height);
        return 1;
      }
    }
  }
  return RunPairedDepths();
}

}  // namespace

int main(int argc, char** argv) {
  return BenchmarkOrPairedMain(argc, argv, RunPaired);
}
