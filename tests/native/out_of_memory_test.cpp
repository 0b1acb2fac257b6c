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

struct UndrawnCase {
  const char* name;
  double softness;  // frei0r's 0 to 1; 0 is the default
};

// What needs memory: drawing over B (a copy of B is drawn from), with any
// choices. A soft edge needs none of its own.
const UndrawnCase kUndrawnCases[] = {
    {"soft, over B", 0.5},
    {"no choices, over B", 0.0},
};

PictureChoices SoftPictureChoices(double softness) {
  return PictureChoicesFromHostValues(softness, false, 8, 0.5, 0.5, 0);
}

std::vector<uint8_t> ModelFrame(Frames& frames, double softness) {
  model::Frei0rValues values;
  values.softness = softness;
  return model::TopDownChosenRgbaFrame(frames.a(), frames.b(), kWidth, kHeight, kProgress,
                                       model::Frei0rPictureChoices(values));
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
      drawn = DrawTopDownTransition(transition, frames.a(), frames.b(), frames.b(), kProgress,
                                    SoftPictureChoices(test.softness));
    }
    EXPECT_EQ(drawn, kRenderOutOfMemory) << test.name;
    EXPECT_TRUE(frames.bytes == before) << test.name << ": something was written";
    // The memory back, the same call draws the frame.
    EXPECT_EQ(DrawTopDownTransition(transition, frames.a(), frames.b(), frames.b(), kProgress,
                                    SoftPictureChoices(test.softness)),
              kRenderDone)
        << test.name;
  }
}

// Into an output of its own, every frame draws with no memory at all: the
// plain one, and soft ones up to the softest.
TEST(TopDownOutOfMemory, DrawsEveryFrameWithNoMemoryAtAll) {
  for (double softness : {0.0, 0.01, 0.5, 1.0}) {
    Frames frames(8);
    const std::vector<uint8_t> want = ModelFrame(frames, softness);
    TopDownTransition transition;
    transition.width = kWidth;
    transition.height = kHeight;
    NoMemory no_memory;
    EXPECT_EQ(DrawTopDownTransition(transition, frames.a(), frames.b(), frames.out(), kProgress,
                                    SoftPictureChoices(softness)),
              kRenderDone)
        << "softness " << softness;
    EXPECT_EQ(std::memcmp(frames.out(), want.data(), kFrameBytes), 0) << "softness " << softness;
  }
}

void SetParam(f0r_instance_t instance, int index, double value) {
  f0r_set_param_value(instance, &value, index);
}

void Update(f0r_instance_t instance, Frames& frames, uint8_t* out) {
  f0r_update2(instance, 0.0, reinterpret_cast<const uint32_t*>(frames.a()),
              reinterpret_cast<const uint32_t*>(frames.b()), nullptr,
              reinterpret_cast<uint32_t*>(out));
}

const char kUndrawnLine[] =
    "diamondfade frei0r plug-in: out of memory: a 61 x 33 frame was not drawn, and the output "
    "frame is left as the host gave it (said once until a frame is drawn again)\n";

// Over B, with no memory: the output as it was, said once a run of undrawn
// frames; a frame into an output of its own still draws, with no memory,
// and the next undrawn frame over B starts a new run, said again.
TEST(Frei0rOutOfMemory, LeavesTheOutputAsItWasAndSaysSoOnceARun) {
  ASSERT_NE(f0r_init(), 0);
  for (const UndrawnCase& test : kUndrawnCases) {
    f0r_instance_t instance = f0r_construct(kWidth, kHeight);
    ASSERT_NE(instance, nullptr);
    SetParam(instance, 0, kProgress);
    SetParam(instance, 2, test.softness);
    Frames frames(9);
    const std::vector<uint8_t> want = ModelFrame(frames, test.softness);
    std::vector<uint8_t> before = frames.bytes;
    testing::internal::CaptureStderr();
    {
      NoMemory no_memory;
      Update(instance, frames, frames.b());
      Update(instance, frames, frames.b());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kUndrawnLine) << test.name;
    EXPECT_TRUE(frames.bytes == before) << test.name << ": something was written";

    testing::internal::CaptureStderr();
    {
      NoMemory no_memory;
      Update(instance, frames, frames.out());
      EXPECT_EQ(std::memcmp(frames.out(), want.data(), kFrameBytes), 0) << test.name;
      before = frames.bytes;
      Update(instance, frames, frames.b());
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kUndrawnLine) << test.name;
    EXPECT_TRUE(frames.bytes == before) << test.name << ": something was written over B";

    // The memory back: the model's frame over B, and nothing said.
    testing::internal::CaptureStderr();
    Update(instance, frames, frames.b());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << test.name;
    EXPECT_EQ(std::memcmp(frames.b(), want.data(), kFrameBytes), 0) << test.name;
    f0r_destruct(instance);
  }
  f0r_deinit();
}

}  // namespace
