// SPDX-License-Identifier: MIT
// The top-down layer and the frei0r plug-in when the system gives no
// memory: every malloc and calloc of the code linked here fails while a
// NoMemory lives (this test is linked with --wrap=malloc,--wrap=calloc).
// A frame that needs memory is refused with the renderer's code and left
// as it was; the frei0r plug-in, which cannot refuse, leaves the host's
// output frame as it was and says so on stderr.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "diamond/transition.h"
#include "frei0r_choices_model.h"
#include "top_down_model.h"
#include "top_down_transition.h"

extern "C" {
#include <frei0r.h>
}

using diamond::DrawTopDownTransition;
using diamond::kRenderDone;
using diamond::kRenderOutOfMemory;
using diamond::PictureChoices;
using diamond::PictureChoicesFromHostValues;
using diamond::TopDownTransition;
using diamond::TransitionChoices;

namespace {
std::atomic<bool> g_no_memory{false};
}  // namespace

extern "C" {
void* __real_malloc(size_t bytes);
void* __real_calloc(size_t count, size_t bytes);

void* __wrap_malloc(size_t bytes) {
  return g_no_memory ? nullptr : __real_malloc(bytes);
}

void* __wrap_calloc(size_t count, size_t bytes) {
  return g_no_memory ? nullptr : __real_calloc(count, bytes);
}
}  // extern "C"

namespace {

// While one lives, the system has no memory to give.
class NoMemory {
 public:
  NoMemory() { g_no_memory = true; }
  ~NoMemory() { g_no_memory = false; }
  NoMemory(const NoMemory&) = delete;
  NoMemory& operator=(const NoMemory&) = delete;
};

constexpr int kWidth = 61;
constexpr int kHeight = 33;
constexpr size_t kFrameBytes = size_t{kWidth} * kHeight * 4;
constexpr double kProgress = 0.4;

// Picture A, picture B and an output frame of random bytes, in one block,
// so that "as it was" covers all three.
struct Frames {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(3 * kFrameBytes);
  explicit Frames(uint32_t seed) {
    std::mt19937 random(seed);
    for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
  }
  uint8_t* a() { return bytes.data(); }
  uint8_t* b() { return bytes.data() + kFrameBytes; }
  uint8_t* out() { return bytes.data() + 2 * kFrameBytes; }
};

enum class Output { kSeparate, kOverB };

struct UndrawnCase {
  const char* name;
  double softness;  // frei0r's 0 to 1; 0 is the default
  Output output;
};

// What needs memory: a softness above 0, and drawing over B
// (a copy of B is drawn from).
const UndrawnCase kUndrawnCases[] = {
    {"soft", 0.5, Output::kSeparate},
    {"soft, over B", 0.5, Output::kOverB},
    {"no choices, over B", 0.0, Output::kOverB},
};

uint8_t* OutputOf(Frames& frames, Output output) {
  return output == Output::kOverB ? frames.b() : frames.out();
}

PictureChoices SoftPictureChoices(double softness) {
  return PictureChoicesFromHostValues(softness, false, 8, 0.5, 0.5, 0);
}

TEST(TopDownOutOfMemory, RefusesTheFrameAndLeavesItAsItWas) {
  for (const UndrawnCase& test : kUndrawnCases) {
    Frames frames(7);
    const std::vector<uint8_t> before = frames.bytes;
    TopDownTransition transition;
    transition.width = kWidth;
    transition.height = kHeight;
    int32_t drawn = 0;
    {
      NoMemory no_memory;
      drawn =
          DrawTopDownTransition(transition, frames.a(), frames.b(), OutputOf(frames, test.output),
                                kProgress, SoftPictureChoices(test.softness));
    }
    EXPECT_EQ(drawn, kRenderOutOfMemory) << test.name;
    EXPECT_TRUE(frames.bytes == before) << test.name << ": something was written";
    // The memory back, the same call draws the frame.
    EXPECT_EQ(
        DrawTopDownTransition(transition, frames.a(), frames.b(), OutputOf(frames, test.output),
                              kProgress, SoftPictureChoices(test.softness)),
        kRenderDone)
        << test.name;
  }
}

TEST(TopDownOutOfMemory, DrawsWithoutChoicesWithNoMemoryAtAll) {
  Frames frames(8);
  const std::vector<uint8_t> want =
      model::TopDownRgbaFrame(frames.a(), frames.b(), kWidth, kHeight, kProgress);
  TopDownTransition transition;
  transition.width = kWidth;
  transition.height = kHeight;
  NoMemory no_memory;
  EXPECT_EQ(DrawTopDownTransition(transition, frames.a(), frames.b(), frames.out(), kProgress),
            kRenderDone);
  EXPECT_EQ(std::memcmp(frames.out(), want.data(), kFrameBytes), 0);
}

void SetParam(f0r_instance_t instance, int index, double value) {
  f0r_set_param_value(instance, &value, index);
}

void Update(f0r_instance_t instance, Frames& frames, Output output) {
  f0r_update2(instance, 0.0, reinterpret_cast<const uint32_t*>(frames.a()),
              reinterpret_cast<const uint32_t*>(frames.b()), nullptr,
              reinterpret_cast<uint32_t*>(OutputOf(frames, output)));
}

const char kUndrawnLine[] =
    "diamondfade frei0r plug-in: out of memory: a 61 x 33 frame was not drawn, and the output "
    "frame is left as the host gave it (said once until a frame is drawn again)\n";

TEST(Frei0rOutOfMemory, LeavesTheOutputAsItWasAndSaysSoOnceARun) {
  ASSERT_NE(f0r_init(), 0);
  for (const UndrawnCase& test : kUndrawnCases) {
    f0r_instance_t instance = f0r_construct(kWidth, kHeight);
    ASSERT_NE(instance, nullptr);
    SetParam(instance, 0, kProgress);
    SetParam(instance, 2, test.softness);
    Frames frames(9);
    const std::vector<uint8_t> before = frames.bytes;
    testing::internal::CaptureStderr();
    {
      NoMemory no_memory;
      Update(instance, frames, test.output);
      Update(instance, frames, test.output);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kUndrawnLine) << test.name;
    EXPECT_TRUE(frames.bytes == before) << test.name << ": something was written";

    // The memory back: the model's frame, and nothing said.
    model::Frei0rValues values;
    values.softness = test.softness;
    const std::vector<uint8_t> want = model::TopDownChosenRgbaFrame(
        frames.a(), frames.b(), kWidth, kHeight, kProgress, model::Frei0rPictureChoices(values));
    testing::internal::CaptureStderr();
    Update(instance, frames, test.output);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << test.name;
    EXPECT_EQ(std::memcmp(OutputOf(frames, test.output), want.data(), kFrameBytes), 0) << test.name;

    // A new run of undrawn frames is said again (soft ones: B's copy, once
    // made, is kept for the next frame, but every soft frame needs memory).
    SetParam(instance, 2, 0.5);
    testing::internal::CaptureStderr();
    {
      NoMemory no_memory;
      Update(instance, frames, test.output);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kUndrawnLine) << test.name;
    f0r_destruct(instance);
  }
  f0r_deinit();
}

}  // namespace
