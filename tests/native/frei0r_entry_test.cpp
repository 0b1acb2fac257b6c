// SPDX-License-Identifier: MIT
// The frei0r entry points as a host calls them, whole frames byte for byte
// (and the bytes around them) against the plain model.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "diamond/kernels.h"
#include "diamond_model.h"
#include "diamond_version.h"
#include "progress_bits.h"
#include "top_down_model.h"

extern "C" {
#include <frei0r.h>
}

namespace {

// Drives the plug-in through the C calls a host makes and compares the entire allocation, guard
// bytes included, with the model's frame. The step from the host's double progress to
// single-precision bits is tested on its own first, against the compiler's cast, which is a valid
// reference only while the thread rounds to nearest. In the frame tests HostFrames supplies random
// pixels, the model's result is taken before f0r_update2 because the output may lie over an input,
// and each instance gets its parameters between construction and rendering. f0r_init also settles
// the row kernel for the process.
uint32_t DoubleCastBits(double value) {
  return model::FloatBits(static_cast<float>(value));
}

// Copies the bit pattern as it is, so values that no arithmetic would yield, such as a NaN with a
// chosen payload, can be built.
double DoubleFromBits(uint64_t bits) {
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

double Midpoint(float low, float high) {
  // Exact in double: two floats of neighbouring bit patterns.
  return (static_cast<double>(low) + static_cast<double>(high)) / 2.0;
}

// Doubles on, just beside and between single-precision values, where
// rounding goes wrong first: ties both ways, subnormals, the top of the range.
std::vector<double> RoundingCases() {
  // Used both as a test value and as the direction for nextafter below.
  const double inf = std::numeric_limits<double>::infinity();
  std::vector<double> cases = {0.0,
                               -0.0,
                               0.37,
                               0.49999999999999994,
                               0.5,
                               0.99999999999999989,
                               1.0,
                               1.5,
                               -0.25,
                               inf,
                               -inf,
                               std::numeric_limits<double>::quiet_NaN(),
                               -std::numeric_limits<double>::quiet_NaN(),
                               DoubleFromBits(0x7FF0000000000001ull),  // signalling NaN
                               DoubleFromBits(0xFFF8DEADBEEF1234ull),  // NaN with payload
                               std::numeric_limits<double>::denorm_min(),
                               std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::max(),
                               static_cast<double>(std::numeric_limits<float>::max()),
                               static_cast<double>(std::numeric_limits<float>::denorm_min()),
                               static_cast<double>(std::numeric_limits<float>::min()),
                               std::ldexp(1.0, -150),  // tie between 0 and the least subnormal
                               std::ldexp(1.0, -151),
                               std::ldexp(3.0, -150),  // tie between subnormals 1 and 2
                               std::ldexp(1.0, 128)};
  // The seed is fixed, so a failing value turns up again on the next run.
  std::mt19937 random(11);
  for (int i = 0; i < 20000; ++i) {
    uint32_t float_bits = static_cast<uint32_t>(random());
    // The mask clears the eight exponent bits and keeps sign and mantissa, which leaves subnormals
    // and, now and then, a signed zero.
    if (i % 4 == 0) float_bits &= 0x807FFFFFu;                          // subnormal floats
    // 0x3F000000 is 0.5f and the remainder stays below 0x800000, so the largest pattern is
    // 0x3F7FFFFF, the last float before 1.
    if (i % 4 == 1) float_bits = 0x3F000000u + float_bits % 0x800000u;  // in [0.5, 1)
    float low;
    std::memcpy(&low, &float_bits, 4);
    // Random bits with a full exponent are infinities or NaNs, which have no neighbour to form a
    // midpoint with.
    if (!std::isfinite(low)) continue;
    const float high = std::nextafter(low, std::numeric_limits<float>::infinity());
    // The double half-way between two adjacent floats has to go to the one with the even mantissa.
    // The doubles one step either side of it have to go to the lower and the upper float, and the
    // float itself has to come back unchanged.
    const double tie = Midpoint(low, high);
    cases.push_back(tie);
    cases.push_back(std::nextafter(tie, -inf));
    cases.push_back(std::nextafter(tie, inf));
    cases.push_back(static_cast<double>(low));
  }
  for (int i = 0; i < 20000; ++i) {
    const uint64_t bits = (uint64_t{random()} << 32) | random();
    cases.push_back(DoubleFromBits(bits));  // any double, NaNs included
  }
  const float max = std::numeric_limits<float>::max();
  // Floats at the top of the range are 2^104 apart, so adding 2^103 makes an exact tie, which
  // rounds away to infinity. The next case adds half as much and has to come back to the largest
  // float.
  cases.push_back(Midpoint(max, max) + std::ldexp(1.0, 103));  // FLT_MAX + half an ulp: inf
  cases.push_back(static_cast<double>(max) + std::ldexp(1.0, 102));
  return cases;
}

TEST(Frei0rProgress, NearestSingleBitsEqualsTheCompilersConversion) {
  for (double value : RoundingCases()) {
    // Comparing bits rather than values tells -0 from 0 and lets NaNs be compared at all, payload
    // included.
    ASSERT_EQ(NearestSingleBits(value), DoubleCastBits(value)) << std::hexfloat << value;
  }
}

TEST(Frei0rProgress, RoundingModeOfTheHostDoesNotMatter) {
  const std::vector<double> cases = RoundingCases();
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    // Only NearestSingleBits runs under the changed mode. The reference cast obeys the mode too,
    // so it is made after nearest is restored, and results are collected first so that no
    // assertion can leave the test early with the mode still changed.
    std::fesetround(mode);
    std::vector<uint32_t> got;
    for (double value : cases) got.push_back(NearestSingleBits(value));
    std::fesetround(FE_TONEAREST);
    for (size_t i = 0; i < cases.size(); ++i) {
      ASSERT_EQ(got[i], DoubleCastBits(cases[i])) << "mode " << mode << " " << cases[i];
    }
  }
}

TEST(Frei0rEntryPoints, DescribeAMixer2WithTwoParameters) {
  ASSERT_NE(f0r_init(), 0);
  f0r_plugin_info_t info{};
  f0r_get_plugin_info(&info);
  EXPECT_STREQ(info.name, "DiamondFade");  // GStreamer: frei0r-mixer-diamondfade
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_MIXER2);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  EXPECT_EQ(info.frei0r_version, 1);
  EXPECT_EQ(info.major_version, DIAMOND_VERSION_MAJOR);  // the release's, from CMake
  EXPECT_EQ(info.minor_version, DIAMOND_VERSION_MINOR);
  ASSERT_EQ(info.num_params, 2);
  struct Expected {
    const char* name;
    int type;
  };
  // The position in this table is the parameter index hosts use: 0 is progress and 1 is swap, and
  // the other tests set them by those numbers.
  const Expected expected[] = {{"progress", F0R_PARAM_DOUBLE}, {"swap", F0R_PARAM_BOOL}};
  for (int i = 0; i < 2; ++i) {
    f0r_param_info_t param{};
    f0r_get_param_info(&param, i);
    EXPECT_STREQ(param.name, expected[i].name);
    EXPECT_EQ(param.type, expected[i].type);
    ASSERT_NE(param.explanation, nullptr);
    // Asks for a real explanation, as an empty or one-word text would pass the null check alone.
    EXPECT_GT(std::strlen(param.explanation), 20u) << param.name;
  }
  f0r_deinit();
}

// Run once for each tier by ctest, with DIAMONDFADE_DISABLE set; a tier the
// CPU lacks falls back to the next one down.
TEST(Frei0rEntryPoints, InitChoosesTheFastestKernelNotDisabled) {
  ASSERT_NE(f0r_init(), 0);
  // Works out separately what f0r_init should have allowed: the features this CPU has, less those
  // named in the environment variable. getenv returns null when the variable is not set, and that
  // is passed on as it is.
  const uint32_t allowed =
      DetectCpuFeatures() & ~CpuFeaturesNamedIn(std::getenv("DIAMONDFADE_DISABLE"));
  RowKernel kernels[8];
  const size_t count = UsableRowKernels(allowed, kernels, 8);
  // Guards the index below, since count - 1 would wrap round for an empty list.
  ASSERT_GT(count, 0u);
  EXPECT_STREQ(ChosenRowKernel().name, kernels[count - 1].name);
  f0r_deinit();
}

double GetParam(f0r_instance_t instance, int index) {
  // The start value is neither a default nor anything these tests set, so a call that writes
  // nothing is noticed.
  double value = -1.0;
  f0r_get_param_value(instance, &value, index);
  return value;
}

// frei0r passes parameters by address, and a bool travels as a double as well, so one helper
// serves both.
void SetParam(f0r_instance_t instance, int index, double value) {
  f0r_set_param_value(instance, &value, index);
}

TEST(Frei0rEntryPoints, ParametersStartAtTheirDefaultsAndReadBackAsSet) {
  f0r_instance_t instance = f0r_construct(64, 48);
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(GetParam(instance, 0), 0.0);
  EXPECT_EQ(GetParam(instance, 1), 0.0);
  // 0.625 is exact in binary, even in single precision, so the comparison can ask for equality.
  SetParam(instance, 0, 0.625);
  EXPECT_EQ(GetParam(instance, 0), 0.625);
  SetParam(instance, 1, 0.5);  // frei0r's bool: true from 0.5
  EXPECT_EQ(GetParam(instance, 1), 1.0);
  SetParam(instance, 1, 0.49);
  EXPECT_EQ(GetParam(instance, 1), 0.0);
  SetParam(instance, 7, 1.0);  // unknown index: ignored
  EXPECT_EQ(GetParam(instance, 0), 0.625);
  f0r_destruct(instance);
}

// Three top-down RGBA frames as a host hands them over: one allocation, each
// frame `misalignment` bytes past a 64-byte boundary, with guard bytes all
// around that must stay as they were.
class HostFrames {
 public:
  // The distance between frames is the pixels plus two guards, rounded up to 64 so that all three
  // frames have the same alignment. An 8 x 8 frame takes 256 + 128 = 384 bytes, which is already a
  // multiple.
  HostFrames(int width, int height, size_t misalignment, uint32_t seed)
      : spacing_((static_cast<size_t>(width) * height * 4 + kGuard * 2 + 63) / 64 * 64) {
    // The extra 64 bytes leave room for moving the first frame up to a boundary, wherever the
    // allocation happens to start.
    storage_.resize(spacing_ * 3 + 64 + misalignment);
    std::mt19937 random(seed);
    for (auto& byte : storage_) byte = static_cast<uint8_t>(random());
    // The address is read only after the resize, which settles where the storage lies. If it is 16
    // past a boundary and the misalignment is 4, the offset is 48 + 4 = 52; the outer remainder
    // turns 64 into 0 for a base already on a boundary.
    const uintptr_t base = reinterpret_cast<uintptr_t>(storage_.data());
    offset_ = (64 - base % 64) % 64 + misalignment;
  }

  // The guard is skipped last; being 64 bytes itself, it leaves the alignment as set. The pointers
  // hold for the object's life, since the storage is not resized after construction.
  uint8_t* frame(int index) { return storage_.data() + offset_ + index * spacing_ + kGuard; }
  const std::vector<uint8_t>& bytes() const { return storage_; }

 private:
  static constexpr size_t kGuard = 64;
  size_t spacing_, offset_;
  std::vector<uint8_t> storage_;
};

// Which buffer the host names as output: a third one, or exactly one of the two inputs.
enum class Output { kSeparate, kOverFirst, kOverSecond };

struct FrameCase {
  std::string name;
  int width, height;
  double progress;
  bool swap;
  size_t misalignment;  // of every frame past a 64-byte boundary
  Output output;
};

std::vector<FrameCase> FrameCases() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Two limits decide most of these cases. The half is chosen after rounding to single precision,
  // so 0.49999999999999994 counts as 0.5 while 0.4999999 stays below it. A frame with either side
  // under 8 has no diamonds and shows one input whole, A below 0.5 and B from there on, with NaN
  // showing A.
  return {
      {"odd size, first half", 333, 221, 0.37, false, 0, Output::kSeparate},
      {"odd size, second half", 333, 221, 0.81, false, 0, Output::kSeparate},
      {"rounds up to 0.5: second half", 45, 37, 0.49999999999999994, false, 0, Output::kSeparate},
      {"just below 0.5", 45, 37, 0.4999999, false, 0, Output::kSeparate},
      {"swapped pair", 97, 41, 0.3, true, 0, Output::kSeparate},
      {"swapped pair, second half", 97, 41, 0.7, true, 0, Output::kSeparate},
      {"rows 4-byte aligned only", 131, 23, 0.45, false, 4, Output::kSeparate},
      {"rows 4-byte aligned, 12 past", 67, 19, 0.95, true, 12, Output::kSeparate},
      {"wider than 2048", 2305, 9, 0.6, false, 0, Output::kSeparate},
      {"8 x 8", 8, 8, 0.2, false, 0, Output::kSeparate},
      {"written over the first input", 61, 33, 0.4, false, 0, Output::kOverFirst},
      {"written over the second input", 61, 33, 0.4, false, 0, Output::kOverSecond},
      {"swapped, over the first input", 61, 33, 0.9, true, 0, Output::kOverFirst},
      {"swapped, over the second input", 61, 33, 0.9, true, 4, Output::kOverSecond},
      {"progress 0", 40, 30, 0.0, false, 0, Output::kSeparate},
      {"progress -0", 40, 30, -0.0, false, 0, Output::kSeparate},
      {"progress 1", 40, 30, 1.0, false, 0, Output::kSeparate},
      {"progress below 0", 40, 30, -0.25, false, 0, Output::kSeparate},
      {"progress above 1", 40, 30, 1.5, false, 0, Output::kSeparate},
      {"progress NaN", 40, 30, nan, false, 0, Output::kSeparate},
      {"progress -NaN", 40, 30, -nan, false, 0, Output::kSeparate},
      {"progress +inf", 40, 30, inf, true, 0, Output::kSeparate},
      {"progress -inf", 40, 30, -inf, false, 0, Output::kSeparate},
      {"7 x 7 below 0.5 shows A", 7, 7, 0.49, false, 0, Output::kSeparate},
      {"7 x 7 from 0.5 shows B", 7, 7, 0.5, false, 0, Output::kSeparate},
      {"8 x 7 swapped, from 0.5", 8, 7, 0.75, true, 0, Output::kSeparate},
      {"7 x 8 NaN shows A", 7, 8, nan, false, 0, Output::kSeparate},
      {"1 x 1 above 1", 1, 1, 2.0, false, 4, Output::kSeparate},
      {"100 x 3 over the second input", 100, 3, 0.6, false, 0, Output::kOverSecond},
      {"3 x 100 rounds up to 0.5", 3, 100, 0.49999999999999994, false, 0, Output::kSeparate},
  };
}

void ExpectHostFrameMatchesModel(const FrameCase& test) {
  HostFrames frames(test.width, test.height, test.misalignment, 4321);
  uint8_t* first = frames.frame(0);
  uint8_t* second = frames.frame(1);
  uint8_t* out = test.output == Output::kOverFirst    ? first
                 : test.output == Output::kOverSecond ? second
                                                      : frames.frame(2);
  // Swap changes the parts the two inputs play in the transition, while the host still passes them
  // to f0r_update2 in the same order.
  const uint8_t* outgoing = test.swap ? second : first;
  const uint8_t* incoming = test.swap ? first : second;
  // A copy of the whole allocation, into which only the output frame is patched below. Comparing
  // it afterwards checks pixels, guards and unwritten inputs in one go.
  std::vector<uint8_t> expected_bytes = frames.bytes();
  const std::vector<uint8_t> expected =
      model::TopDownRgbaFrame(outgoing, incoming, test.width, test.height, test.progress);
  std::memcpy(&expected_bytes[out - frames.bytes().data()], expected.data(), expected.size());

  f0r_instance_t instance = f0r_construct(test.width, test.height);
  ASSERT_NE(instance, nullptr) << test.name;
  SetParam(instance, 0, test.progress);
  SetParam(instance, 1, test.swap ? 1.0 : 0.0);
  // Frames in a row from one instance, as hosts render them; written in
  // place, the next frame would start from this one's output.
  const int frame_count = test.output == Output::kSeparate ? 2 : 1;
  for (int frame = 0; frame < frame_count; ++frame) {
    // The time differs from frame to frame while the expected bytes do not, so the output must not
    // depend on it. The third input is null, as a mixer2 takes two.
    f0r_update2(instance, 12.5 + frame * 0.04, reinterpret_cast<const uint32_t*>(first),
                reinterpret_cast<const uint32_t*>(second), nullptr,
                reinterpret_cast<uint32_t*>(out));
  }
  f0r_destruct(instance);
  // A plain truth check keeps a failure from printing both buffers in full.
  ASSERT_TRUE(frames.bytes() == expected_bytes) << test.name;
}

TEST(Frei0rFrames, EveryCaseMatchesModelWithBytesAroundUntouched) {
  ASSERT_NE(f0r_init(), 0);
  for (const FrameCase& test : FrameCases()) ExpectHostFrameMatchesModel(test);
}

// GStreamer builds an instance while it scans plug-ins and MLT one per
// thread, after init calls of their own: instances of different sizes and
// parameters at once must not see each other.
TEST(Frei0rInstances, ConcurrentInstancesKeepTheirOwnSizeAndParameters) {
  ASSERT_NE(f0r_init(), 0);
  ASSERT_NE(f0r_init(), 0);
  // An instance that is made and dropped without rendering must leave nothing behind that affects
  // the later ones.
  f0r_destruct(f0r_construct(320, 240));
  constexpr int kThreads = 4;
  // One flag for each thread, written only by that thread and read after the joins, so no lock is
  // needed and the checks stay on the main thread.
  bool matches[kThreads] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop goes on changing it while the threads start.
    threads.emplace_back([i, &matches] {
      const int width = 101 + 2 * i, height = 57 + i;
      // Gives 0.15, 0.35, 0.55 and 0.75, so two threads draw the first half of the transition
      // while two draw the second.
      const double progress = 0.15 + 0.2 * i;
      HostFrames frames(width, height, 4 * i, 100 + i);
      f0r_instance_t instance = f0r_construct(width, height);
      SetParam(instance, 0, progress);
      SetParam(instance, 1, i % 2);
      const uint8_t* first = frames.frame(0);
      const uint8_t* second = frames.frame(1);
      // One expected frame serves all 20 renders, since the output is a separate buffer and the
      // inputs stay as they were.
      const std::vector<uint8_t> expected = model::TopDownRgbaFrame(
          i % 2 ? second : first, i % 2 ? first : second, width, height, progress);
      matches[i] = true;
      for (int frame = 0; frame < 20; ++frame) {
        f0r_update2(instance, frame, reinterpret_cast<const uint32_t*>(first),
                    reinterpret_cast<const uint32_t*>(second), nullptr,
                    reinterpret_cast<uint32_t*>(frames.frame(2)));
        // Once false the flag stays false, so a single bad frame among the 20 is not hidden by
        // good ones after it.
        matches[i] =
            matches[i] && std::memcmp(frames.frame(2), expected.data(), expected.size()) == 0;
      }
      f0r_destruct(instance);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(matches[i]) << "thread " << i;
  // One deinit for each of the two init calls at the top.
  f0r_deinit();
  f0r_deinit();
}

}  // namespace
