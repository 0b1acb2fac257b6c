// SPDX-License-Identifier: MIT
// 16-bit and float frames: every tier's row kernel against its reference on
// the same rows (special floats among the samples), and whole frames and
// windows drawn by the one entry point against the depth model, with and
// without choices, on every tier and in any floating-point state of the
// caller's thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "depth_model.h"
#include "depth_row.h"
#include "diamond/choices.h"
#include "diamond/kernels.h"
#include "diamond/transition.h"

#if DIAMOND_HAS_X86_KERNELS
#include <xmmintrin.h>
#endif

using diamond::ChoicesAreDefault;
using diamond::ChooseRowKernel;
using diamond::ChosenRowKernel;
using diamond::DepthRowKernel;
using diamond::DepthRunsRowKernel;
using diamond::DepthWeightsRowKernel;
using diamond::DetectCpuFeatures;
using diamond::DiamondRow;
using diamond::DiamondRowFunction;
using diamond::DiamondRunsRow;
using diamond::DiamondRunsRowFunction;
using diamond::KernelTierId;
using diamond::KernelTierOf;
using diamond::kFullWeight;
using diamond::kKernelTierCount;
using diamond::kKernelTiers;
using diamond::kRenderDone;
using diamond::kRenderRefused;
using diamond::kRowSideChanges;
using diamond::PatternWindow;
using diamond::RenderTransitionWindow;
using diamond::SampleBytes;
using diamond::SampleType;
using diamond::TransitionChoices;
using diamond::TransitionEasing;
using diamond::TransitionFrames;
using diamond::WeightedRow;
using diamond::WeightedRowFunction;

namespace {

const char* NameOf(SampleType sample) {
  return sample == SampleType::kShort ? "16-bit" : "float";
}

// The tiers this CPU runs, by their place in the tier list.
std::vector<KernelTierId> UsableTiers() {
  std::vector<KernelTierId> tiers;
  const uint32_t features = DetectCpuFeatures();
  for (size_t i = 0; i < kKernelTierCount; ++i) {
    if ((kKernelTiers[i].needs & ~features) == 0) tiers.push_back(static_cast<KernelTierId>(i));
  }
  return tiers;
}

// Floats a host may hold, the ones that a blend or a copy could get wrong
// among them: both zeros, infinities, quiet and signalling NaNs with
// payloads, denormals, the extremes; and ordinary values.
float SpecialOrOrdinaryFloat(std::mt19937& random) {
  static const uint32_t kSpecials[] = {0x00000000u, 0x80000000u, 0x7F800000u, 0xFF800000u,
                                       0x7FC00000u, 0xFFC12345u, 0x7F812345u, 0x00000001u,
                                       0x807FFFFFu, 0x00400000u, 0x7F7FFFFFu, 0xFF7FFFFFu,
                                       0x00800000u, 0x3F800000u, 0x3F7FFFFFu, 0x33800000u};
  uint32_t bits;
  if (random() % 4 == 0) {
    bits = kSpecials[random() % (sizeof kSpecials / sizeof kSpecials[0])];
  } else if (random() % 2 == 0) {
    bits = static_cast<uint32_t>(random());  // any bits at all
  } else {
    const float value = std::uniform_real_distribution<float>(-0.5f, 1.5f)(random);
    std::memcpy(&bits, &value, sizeof bits);
  }
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void FillSamples(std::vector<uint8_t>& bytes, SampleType sample, std::mt19937& random) {
  if (sample == SampleType::kShort) {
    for (auto& v : bytes) v = static_cast<uint8_t>(random());
    return;
  }
  for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
    const float value = SpecialOrOrdinaryFloat(random);
    std::memcpy(&bytes[at], &value, 4);
  }
}

// Where two buffers first differ, with the 4 bytes there of each (a
// float's bits, or two 16-bit samples), for the failure messages.
std::string FirstDifference(const std::vector<uint8_t>& actual,
                            const std::vector<uint8_t>& expected) {
  if (actual.size() != expected.size()) return "sizes differ";
  for (size_t at = 0; at < actual.size(); ++at) {
    if (actual[at] == expected[at]) continue;
    const size_t word = at / 4 * 4;
    uint32_t got = 0, want = 0;
    std::memcpy(&got, &actual[word], std::min<size_t>(4, actual.size() - word));
    std::memcpy(&want, &expected[word], std::min<size_t>(4, expected.size() - word));
    char text[96];
    std::snprintf(text, sizeof text, "byte %zu: word %08x, expected %08x", at, got, want);
    return text;
  }
  return "none";
}

void Fence() {
#if DIAMOND_HAS_X86_KERNELS
  _mm_sfence();
#endif
}

// Rows of 0 to 40 pixels and some long ones, of 3 and 4 channels; every
// destination alignment in a cache line, odd ones (which take the
// reference) included; sources at other offsets; random changes at pixel
// edges, both halves, weights 0 to 255, every kind of stores, and guard
// bytes around the destination that must stay as they were. In place over A
// too.
TEST(DepthRow, EveryTierMatchesItsReference) {
  std::mt19937 random(36);
  constexpr size_t kGuard = 64;
  std::vector<size_t> lengths;
  for (size_t pixels = 0; pixels <= 40; ++pixels) lengths.push_back(pixels);
  for (size_t pixels : {63, 64, 65, 200, 1001}) lengths.push_back(pixels);
  for (SampleType sample : {SampleType::kShort, SampleType::kFloat}) {
    const DiamondRowFunction reference = DepthRowKernel(sample, KernelTierId::C);
    for (KernelTierId tier : UsableTiers()) {
      const DiamondRowFunction kernel = DepthRowKernel(sample, tier);
      for (size_t pixels : lengths) {
        for (size_t align = 0; align < 64; ++align) {
          const size_t pixel_bytes = size_t(SampleBytes(sample)) * (random() % 2 == 0 ? 3 : 4);
          const size_t bytes = pixels * pixel_bytes;
          const size_t size = bytes + 2 * kGuard + 64;
          std::vector<uint8_t> a(size), b(size), expected(size);
          for (auto* samples : {&a, &b, &expected}) FillSamples(*samples, sample, random);
          const bool in_place = random() % 4 == 0;
          // Sources at a sample's alignment, as the destination is most of
          // the time: a host's rows hold whole samples.
          const size_t sample_bytes = size_t(SampleBytes(sample));
          const size_t a_at = in_place ? kGuard + align : kGuard + random() % 32 * sample_bytes;
          if (in_place) std::copy(a.begin(), a.end(), expected.begin());
          std::vector<uint8_t> actual = expected;
          const std::vector<uint8_t> original_a = a;
          DiamondRow row{};
          row.src_b = &b[kGuard + random() % 32 * sample_bytes];
          row.bytes = bytes;
          for (size_t& change : row.side_change) change = (random() % (pixels + 1)) * pixel_bytes;
          std::sort(row.side_change, row.side_change + kRowSideChanges);
          row.starts_on_first_side = (random() & 1) != 0;
          row.first_half = (random() & 1) != 0;
          row.weight_b = random() % 8 == 0 ? 0 : static_cast<int32_t>(random() % 256);
          row.stream = (random() & 1) != 0;
          row.touch_skipped = (random() & 1) != 0;

          row.src_a = in_place ? &expected[a_at] : &a[a_at];
          row.dest = &expected[kGuard + align];
          reference(row);
          row.src_a = in_place ? &actual[a_at] : &a[a_at];
          row.dest = &actual[kGuard + align];
          kernel(row);
          Fence();
          ASSERT_TRUE(actual == expected)
              << FirstDifference(actual, expected) << " " << NameOf(sample) << " "
              << KernelTierOf(tier).name << " pixels " << pixels << " of " << pixel_bytes
              << " bytes, align " << align << ", weight " << row.weight_b
              << (in_place ? ", in place" : "");
          ASSERT_EQ(a, original_a);
        }
      }
    }
  }
}

// Rows of many side changes (the hard edges of many cells): every tier's
// runs kernel against its reference, with up to 130 changes at pixel
// edges, ties among them, either way of reading the sources (float rows
// only on long ones), every kind of
// stores, odd destinations, in place over A too.
TEST(DepthRunsRow, EveryTierMatchesItsReference) {
  std::mt19937 random(38);
  constexpr size_t kGuard = 64;
  for (SampleType sample : {SampleType::kShort, SampleType::kFloat}) {
    const DiamondRunsRowFunction reference = DepthRunsRowKernel(sample, KernelTierId::C);
    for (KernelTierId tier : UsableTiers()) {
      const DiamondRunsRowFunction kernel = DepthRunsRowKernel(sample, tier);
      for (int trial = 0; trial < 1500; ++trial) {
        const size_t pixel_bytes = size_t(SampleBytes(sample)) * (trial % 3 == 0 ? 3 : 4);
        // Some rows long enough that float rows read both sources whole.
        const size_t pixels = trial % 50 == 0 ? 7000 : random() % 300;
        const size_t bytes = pixels * pixel_bytes;
        const size_t size = bytes + 2 * kGuard + 64;
        std::vector<uint8_t> a(size), b(size), expected(size);
        for (auto* samples : {&a, &b, &expected}) FillSamples(*samples, sample, random);
        std::vector<uint32_t> changes(random() % 131);
        for (uint32_t& change : changes) change = uint32_t((random() % (pixels + 1)) * pixel_bytes);
        std::sort(changes.begin(), changes.end());
        changes.push_back(diamond::kEndOfSideChanges);
        const bool in_place = trial % 4 == 1;
        const size_t dest_at = kGuard + random() % 64;
        const size_t a_at =
            in_place ? dest_at : kGuard + random() % 32 * size_t(SampleBytes(sample));
        if (in_place) expected = a;
        std::vector<uint8_t> actual = expected;
        DiamondRunsRow row{};
        row.src_b = &b[kGuard + random() % 32 * size_t(SampleBytes(sample))];
        row.bytes = bytes;
        row.side_change = changes.data();
        row.side_changes = changes.size() - 1;
        row.starts_on_first_side = (random() & 1) != 0;
        row.first_half = (random() & 1) != 0;
        row.weight_b = 1 + static_cast<int32_t>(random() % 255);
        row.stream = (random() & 1) != 0;
        row.touch_skipped = (random() & 1) != 0;
        row.read_both_sources = (random() & 1) != 0;
        row.src_a = in_place ? &expected[a_at] : &a[a_at];
        row.dest = &expected[dest_at];
        reference(row);
        row.src_a = in_place ? &actual[a_at] : &a[a_at];
        row.dest = &actual[dest_at];
        kernel(row);
        Fence();
        ASSERT_TRUE(actual == expected)
            << FirstDifference(actual, expected) << " " << NameOf(sample) << " "
            << KernelTierOf(tier).name << " pixels " << pixels << " of " << pixel_bytes
            << " bytes, " << row.side_changes << " changes"
            << (row.read_both_sources ? ", reading both" : "") << (in_place ? ", in place" : "");
      }
    }
  }
}

// The ramps' per-pixel weights: every tier against its reference on rows
// of 0 to 40 pixels and a long one, of 3 and 4 channels, with any
// destination and source offsets, weights 0 to 256 (the copies among them
// often), in place over A too.
TEST(DepthWeightsRow, EveryTierMatchesItsReference) {
  std::mt19937 random(37);
  constexpr size_t kGuard = 64;
  for (SampleType sample : {SampleType::kShort, SampleType::kFloat}) {
    const WeightedRowFunction reference = DepthWeightsRowKernel(sample, KernelTierId::C);
    for (KernelTierId tier : UsableTiers()) {
      const WeightedRowFunction kernel = DepthWeightsRowKernel(sample, tier);
      for (int32_t pixels = 0; pixels <= 41; ++pixels) {
        for (int trial = 0; trial < 24; ++trial) {
          const int32_t count = pixels == 41 ? 1001 : pixels;
          const int32_t pixel_bytes = SampleBytes(sample) * (trial % 3 == 0 ? 3 : 4);
          const size_t bytes = size_t(count) * size_t(pixel_bytes);
          const size_t size = bytes + 2 * kGuard + 64;
          std::vector<uint8_t> a(size), b(size), expected(size);
          for (auto* samples : {&a, &b, &expected}) FillSamples(*samples, sample, random);
          std::vector<uint16_t> weights(size_t(count) + 1);
          for (uint16_t& w : weights) {
            const uint32_t pick = random() % 8;
            w = static_cast<uint16_t>(pick == 0 ? 0 : pick == 1 ? kFullWeight : random() % 257);
          }
          const bool in_place = trial % 4 == 1;
          const size_t dest_at = kGuard + random() % 64;
          const size_t a_at = in_place ? dest_at : kGuard + random() % 64;
          if (in_place) expected = a;
          std::vector<uint8_t> actual = expected;
          const uint8_t* b_row = &b[kGuard + random() % 64];
          reference(WeightedRow{in_place ? &expected[a_at] : &a[a_at], b_row, &expected[dest_at],
                                weights.data(), count, pixel_bytes, false});
          kernel(WeightedRow{in_place ? &actual[a_at] : &a[a_at], b_row, &actual[dest_at],
                             weights.data(), count, pixel_bytes, false});
          ASSERT_TRUE(actual == expected)
              << FirstDifference(actual, expected) << " " << NameOf(sample) << " "
              << KernelTierOf(tier).name << " pixels " << count << " of " << pixel_bytes << " bytes"
              << (in_place ? ", in place" : "");
        }
      }
    }
  }
}

// The references against the rules as written, on samples whose results
// are known: the 16-bit rounding at both ends of the range, and a float
// sum that must be rounded once (not twice) to single precision.
TEST(DepthRow, ReferencesFollowEachDepthsRule) {
  const auto blend_row = [](SampleType sample, const void* a, const void* b, void* dest,
                            size_t bytes, int32_t weight_b) {
    DiamondRow row{};
    row.src_a = static_cast<const uint8_t*>(a);
    row.src_b = static_cast<const uint8_t*>(b);
    row.dest = static_cast<uint8_t*>(dest);
    row.bytes = bytes;
    for (size_t& change : row.side_change) change = bytes;
    row.starts_on_first_side = true;
    row.first_half = true;
    row.weight_b = weight_b;
    DepthRowKernel(sample, KernelTierId::C)(row);
  };
  const uint16_t a16[3] = {0, 65535, 1000};
  const uint16_t b16[3] = {65535, 0, 1001};
  uint16_t d16[3];
  blend_row(SampleType::kShort, a16, b16, d16, sizeof d16, 250);
  EXPECT_EQ(d16[0], (250 * 65535 + 128) >> 8);
  EXPECT_EQ(d16[1], (6 * 65535 + 128) >> 8);
  EXPECT_EQ(d16[2], (250 * 1001 + 6 * 1000 + 128) >> 8);
  // 1 and 1 + 2^-23 at weight 1: the exact mean is 1 + 2^-31, which a
  // rounding through single precision products would lose differently.
  const float af[2] = {1.0f, -0.0f};
  const float bf[2] = {std::nextafter(1.0f, 2.0f), -0.0f};
  float df[2];
  blend_row(SampleType::kFloat, af, bf, df, sizeof df, 1);
  EXPECT_EQ(df[0], static_cast<float>((255.0 * af[0] + 1.0 * bf[0]) / 256.0));
  EXPECT_TRUE(std::signbit(df[1]));  // -0 blended with -0 stays -0
}

// The depth model's frame of rows packed one after another, laid into a
// buffer of the test's layout (padding, row direction) around it.
struct DepthBuffers {
  int width, height, channels;
  SampleType sample;
  size_t padding;
  bool top_down;
  std::vector<uint8_t> a, b, dest;

  size_t PixelBytes() const { return size_t(channels) * size_t(SampleBytes(sample)); }
  size_t RowBytes() const { return size_t(width) * PixelBytes() + padding; }
  static constexpr size_t kGuard = 64;
  // Row y of the pattern (memory order of the model's rows) in the buffer.
  size_t RowAt(int y) const {
    const int stored = top_down ? height - 1 - y : y;
    return kGuard + size_t(stored) * RowBytes();
  }
  ptrdiff_t Stride() const {
    return top_down ? -static_cast<ptrdiff_t>(RowBytes()) : static_cast<ptrdiff_t>(RowBytes());
  }
};

DepthBuffers MakeDepthBuffers(int width, int height, int channels, SampleType sample,
                              size_t padding, bool top_down, std::mt19937& random) {
  DepthBuffers buffers{width, height, channels, sample, padding, top_down, {}, {}, {}};
  const size_t size = 2 * DepthBuffers::kGuard + size_t(height) * buffers.RowBytes();
  for (auto* bytes : {&buffers.a, &buffers.b, &buffers.dest}) {
    bytes->resize(size);
    FillSamples(*bytes, sample, random);
  }
  return buffers;
}

std::vector<uint8_t> PackedRows(const DepthBuffers& buffers, const std::vector<uint8_t>& bytes) {
  const size_t row = size_t(buffers.width) * buffers.PixelBytes();
  std::vector<uint8_t> packed(row * size_t(buffers.height));
  for (int y = 0; y < buffers.height; ++y) {
    std::memcpy(&packed[size_t(y) * row], &bytes[buffers.RowAt(y)], row);
  }
  return packed;
}

// The whole frame the model gives, with the destination's other bytes as
// they are.
std::vector<uint8_t> ModelFrame(const DepthBuffers& buffers, float progress,
                                const TransitionChoices* choices) {
  const std::vector<uint8_t> a = PackedRows(buffers, buffers.a);
  const std::vector<uint8_t> b = PackedRows(buffers, buffers.b);
  std::vector<uint8_t> d(a.size());
  const int w = buffers.width, h = buffers.height, c = buffers.channels;
  model::Choices chosen;
  // The default choices draw the plain picture, whose blending side blends
  // at weight 0 too.
  if (choices != nullptr && ChoicesAreDefault(*choices)) choices = nullptr;
  if (choices != nullptr) {
    chosen = model::Choices{choices->softness, choices->outer_first, choices->cells,
                            choices->centre_x, choices->centre_y,    int(choices->easing)};
  }
  const auto draw = [&](auto* dest, const auto* sa, const auto* sb, auto blend) {
    if (choices == nullptr) {
      model::DrawSamples(dest, sa, sb, w, h, c, progress, blend);
    } else {
      model::DrawChosenSamples(dest, sa, sb, w, h, c, progress, chosen, blend);
    }
  };
  // The model's samples live in vectors of their own type, as aligned
  // storage for them.
  const size_t count = a.size() / size_t(SampleBytes(buffers.sample));
  if (buffers.sample == SampleType::kShort) {
    std::vector<uint16_t> sa(count), sb(count), sd(count);
    std::memcpy(sa.data(), a.data(), a.size());
    std::memcpy(sb.data(), b.data(), b.size());
    draw(sd.data(), sa.data(), sb.data(), model::BlendShort);
    std::memcpy(d.data(), sd.data(), d.size());
  } else {
    std::vector<float> sa(count), sb(count), sd(count);
    std::memcpy(sa.data(), a.data(), a.size());
    std::memcpy(sb.data(), b.data(), b.size());
    draw(sd.data(), sa.data(), sb.data(), model::BlendFloat);
    std::memcpy(d.data(), sd.data(), d.size());
  }
  std::vector<uint8_t> whole = buffers.dest;
  const size_t row = size_t(w) * buffers.PixelBytes();
  for (int y = 0; y < h; ++y) std::memcpy(&whole[buffers.RowAt(y)], &d[size_t(y) * row], row);
  return whole;
}

// The window (x, y, width, height) of the buffers' pattern, drawn by the
// one entry point (with choices unless null).
int32_t DrawWindow(DepthBuffers& buffers, int x, int y, int width, int height, float progress,
                   const TransitionChoices* choices, bool in_place = false) {
  const size_t at = buffers.RowAt(y) + size_t(x) * buffers.PixelBytes();
  const TransitionFrames frames{buffers.a.data() + at,
                                buffers.b.data() + at,
                                (in_place ? buffers.a.data() : buffers.dest.data()) + at,
                                width,
                                height,
                                buffers.Stride(),
                                int32_t(buffers.PixelBytes()),
                                buffers.sample};
  const PatternWindow window{buffers.width, buffers.height, x, y};
  uint32_t bits;
  std::memcpy(&bits, &progress, sizeof bits);
  if (choices == nullptr) return RenderTransitionWindow(frames, window, bits);
  return RenderTransitionWindow(frames, window, bits, *choices);
}

TransitionChoices Chosen(int softness, bool outer_first, int cells, int centre_x, int centre_y,
                         TransitionEasing easing) {
  TransitionChoices c;
  c.softness = softness;
  c.outer_first = outer_first;
  c.cells = cells;
  c.centre_x = centre_x;
  c.centre_y = centre_y;
  c.easing = easing;
  return c;
}

struct FrameCase {
  int width, height, channels;
  size_t padding;  // bytes after each row: odd ones misalign every other row
  bool top_down;
};

// Sizes from the smallest pattern to one streamed at float (over 4 MiB),
// odd widths, padded and unpadded rows, either row direction; the end
// points, both halves, weight 0 in each half (0.005 and 0.5) and values a
// host should never send; the default choices, each hard-edged choice,
// easing alone and soft edges. Whole frames and then a 3 x 2 tiling of
// windows, each against the model's whole frame with every byte around it.
TEST(DepthFrames, WholeFramesAndWindowsAreTheModelsOnEveryTier) {
  const FrameCase cases[] = {
      {8, 8, 4, 0, false},   {9, 11, 3, 0, true},  {97, 61, 4, 6, false},
      {61, 40, 3, 1, false}, {130, 9, 4, 0, true}, {1031, 290, 4, 0, false},
  };
  const float progresses[] = {0.0f,
                              0.005f,
                              0.23f,
                              0.37f,
                              0.4999f,
                              0.5f,
                              0.81f,
                              0.999f,
                              1.0f,
                              -0.0f,
                              std::numeric_limits<float>::quiet_NaN(),
                              7.0f};
  const TransitionChoices choices[] = {
      TransitionChoices{},
      Chosen(0, true, 8, 32768, 32768, TransitionEasing::kLinear),
      Chosen(0, false, 64, 13107, 52428, TransitionEasing::kLinear),
      Chosen(0, false, 8, 32768, 32768, TransitionEasing::kInOut),
      Chosen(0, true, 12, 0, 65536, TransitionEasing::kOut),
      Chosen(1, false, 8, 32768, 32768, TransitionEasing::kLinear),
      Chosen(256, true, 16, 20000, 40000, TransitionEasing::kIn),
  };
  std::mt19937 random(3636);
  for (KernelTierId tier : UsableTiers()) {
    ChooseRowKernel(~KernelTierOf(tier).needs);
    ASSERT_STREQ(ChosenRowKernel().name, KernelTierOf(tier).name);
    for (SampleType sample : {SampleType::kShort, SampleType::kFloat}) {
      for (const FrameCase& c : cases) {
        const bool large = c.width > 1000;
        for (float progress : progresses) {
          for (size_t k = 0; k < sizeof choices / sizeof choices[0]; ++k) {
            // The large frame (streamed at float) in each half, with the
            // plain picture, a hard edge and a soft one: the stores are
            // what it is there for.
            if (large && ((k != 0 && k != 1 && k != 6) ||
                          (progress != 0.005f && progress != 0.37f && progress != 0.81f))) {
              continue;
            }
            const TransitionChoices* chosen = k == 0 && random() % 2 == 0 ? nullptr : &choices[k];
            DepthBuffers buffers = MakeDepthBuffers(c.width, c.height, c.channels, sample,
                                                    c.padding, c.top_down, random);
            const std::vector<uint8_t> expected = ModelFrame(buffers, progress, chosen);
            const std::vector<uint8_t> a = buffers.a, b = buffers.b;
            const std::string where = std::string(NameOf(sample)) + " " + KernelTierOf(tier).name +
                                      " " + std::to_string(c.width) + "x" +
                                      std::to_string(c.height) + " progress " +
                                      std::to_string(progress) + " choices " + std::to_string(k);
            ASSERT_EQ(DrawWindow(buffers, 0, 0, c.width, c.height, progress, chosen), kRenderDone)
                << where;
            ASSERT_TRUE(buffers.dest == expected)
                << FirstDifference(buffers.dest, expected) << " " << where;
            ASSERT_TRUE(buffers.a == a && buffers.b == b) << where;
            if (large) continue;
            FillSamples(buffers.dest, sample, random);
            std::vector<uint8_t> tiled_expected = ModelFrame(buffers, progress, chosen);
            const int xs[] = {0, c.width / 3, c.width};
            const int ys[] = {0, c.height / 2, c.height / 2 + 1, c.height};
            for (int i = 0; i < 2; ++i) {
              for (int j = 0; j < 3; ++j) {
                ASSERT_EQ(DrawWindow(buffers, xs[i], ys[j], xs[i + 1] - xs[i], ys[j + 1] - ys[j],
                                     progress, chosen),
                          kRenderDone)
                    << where;
              }
            }
            ASSERT_TRUE(buffers.dest == tiled_expected)
                << FirstDifference(buffers.dest, tiled_expected) << " " << where << " in windows";
          }
        }
      }
    }
  }
  ChooseRowKernel(0);
}

// Seeded random jobs: any size from the smallest pattern up, 3 or 4
// channels, padded rows of either direction, a random window of the
// pattern drawn into a separate destination or in place over A, any
// progress, and the defaults or random choices (soft ones among them). The
// window's pixels are the model's whole frame there and every other byte
// is as it was.
TEST(DepthFrames, SeededRandomJobsAreTheModels) {
  std::mt19937 random(3601);
  const auto pick = [&](int low, int high) {
    return low + int(random() % uint32_t(high - low + 1));
  };
  for (int job = 0; job < 400; ++job) {
    const SampleType sample = random() % 2 == 0 ? SampleType::kShort : SampleType::kFloat;
    const int width = pick(8, 90), height = pick(8, 70);
    const size_t padding = size_t(pick(0, 3)) * size_t(SampleBytes(sample));
    DepthBuffers buffers =
        MakeDepthBuffers(width, height, pick(3, 4), sample, padding, random() % 2 == 0, random);
    const float progress = random() % 8 == 0 ? float(pick(-1, 2))
                                             : std::uniform_real_distribution<float>(0, 1)(random);
    TransitionChoices choices;
    if (random() % 4 != 0) {
      choices = Chosen(random() % 3 == 0 ? pick(1, 256) : 0, random() % 2 == 0, 2 * pick(4, 32),
                       pick(0, 65536), pick(0, 65536), static_cast<TransitionEasing>(pick(0, 3)));
    }
    const bool in_place = random() % 4 == 0;
    const int x = pick(0, width - 1), y = pick(0, height - 1);
    const int w = pick(0, width - x), h = pick(0, height - y);

    // The model's frame from the sources as they are, then only the
    // window's pixels of it over the destination.
    std::vector<uint8_t> whole = ModelFrame(buffers, progress, &choices);
    std::vector<uint8_t> expected = in_place ? buffers.a : buffers.dest;
    for (int row = y; row < y + h; ++row) {
      const size_t at = buffers.RowAt(row) + size_t(x) * buffers.PixelBytes();
      std::memcpy(&expected[at], &whole[at], size_t(w) * buffers.PixelBytes());
    }
    const std::vector<uint8_t> b = buffers.b;
    ASSERT_EQ(DrawWindow(buffers, x, y, w, h, progress, &choices, in_place), kRenderDone);
    const std::vector<uint8_t>& actual = in_place ? buffers.a : buffers.dest;
    ASSERT_TRUE(actual == expected)
        << FirstDifference(actual, expected) << " job " << job << ": " << NameOf(sample) << " "
        << width << "x" << height << " window " << x << "," << y << " " << w << "x" << h
        << " progress " << progress << " softness " << choices.softness << " cells "
        << choices.cells << (in_place ? " in place" : "");
    ASSERT_TRUE(buffers.b == b);
  }
}

// The float rule rounds to nearest and keeps denormals whatever the
// caller's thread has set, and gives the thread its state back: every tier
// under each rounding mode, and with flush-to-zero and denormals-are-zero
// set where the CPU has them.
TEST(DepthFrames, FloatFramesIgnoreTheCallersFloatingPointState) {
  struct State {
    const char* name;
    int rounding;
    bool flush;
  };
  const State states[] = {{"upward", FE_UPWARD, false},
                          {"downward", FE_DOWNWARD, false},
                          {"toward zero", FE_TOWARDZERO, false},
                          {"nearest, flush to zero", FE_TONEAREST, true},
                          {"toward zero, flush to zero", FE_TOWARDZERO, true}};
  std::mt19937 random(9);
  const TransitionChoices soft = Chosen(64, false, 8, 32768, 32768, TransitionEasing::kLinear);
  const TransitionChoices hard = Chosen(0, false, 16, 32768, 32768, TransitionEasing::kLinear);
  for (KernelTierId tier : UsableTiers()) {
    ChooseRowKernel(~KernelTierOf(tier).needs);
    for (const State& state : states) {
      for (const TransitionChoices* chosen :
           {static_cast<const TransitionChoices*>(nullptr), &hard, &soft}) {
        DepthBuffers buffers = MakeDepthBuffers(203, 37, 4, SampleType::kFloat, 0, false, random);
        // Denormals in A and B, whose blends are denormals too.
        for (size_t at = 0; at + 4 <= buffers.a.size(); at += 8) {
          const uint32_t tiny = 0x00000001u + uint32_t(random() % 0x7FFFFF);
          std::memcpy(&buffers.a[at], &tiny, 4);
          std::memcpy(&buffers.b[at], &tiny, 4);
        }
        const std::vector<uint8_t> expected = ModelFrame(buffers, 0.37f, chosen);
        ASSERT_EQ(std::fesetround(state.rounding), 0);
#if DIAMOND_HAS_X86_KERNELS
        const unsigned int csr = _mm_getcsr();
        if (state.flush) _mm_setcsr(_mm_getcsr() | 0x8040);  // FTZ | DAZ
        const unsigned int set = _mm_getcsr();
#else
        if (state.flush) {
          std::fesetround(FE_TONEAREST);
          continue;  // no portable flush-to-zero switch here
        }
#endif
        const int32_t result = DrawWindow(buffers, 0, 0, 203, 37, 0.37f, chosen);
#if DIAMOND_HAS_X86_KERNELS
        EXPECT_EQ(_mm_getcsr(), set) << "the thread's state is given back";
        _mm_setcsr(csr);
#endif
        EXPECT_EQ(std::fegetround(), state.rounding);
        std::fesetround(FE_TONEAREST);
        ASSERT_EQ(result, kRenderDone);
        ASSERT_TRUE(buffers.dest == expected)
            << FirstDifference(buffers.dest, expected) << " " << KernelTierOf(tier).name << " "
            << state.name << (chosen ? " with choices" : "");
      }
    }
  }
  ChooseRowKernel(0);
}

// What the 8-bit calls refuse, and pixels that are not whole samples:
// kRenderRefused with nothing written.
TEST(DepthFrames, RefusalsWriteNothing) {
  std::mt19937 random(5);
  DepthBuffers buffers = MakeDepthBuffers(16, 16, 4, SampleType::kFloat, 0, false, random);
  const std::vector<uint8_t> before = buffers.dest;
  const auto draw = [&](int32_t pixel_bytes, SampleType sample, const PatternWindow& window,
                        const TransitionChoices& choices) {
    const TransitionFrames frames{buffers.a.data() + 64,
                                  buffers.b.data() + 64,
                                  buffers.dest.data() + 64,
                                  16,
                                  16,
                                  static_cast<ptrdiff_t>(buffers.RowBytes()),
                                  pixel_bytes,
                                  sample};
    return RenderTransitionWindow(frames, window, 0x3E800000u, choices);
  };
  const PatternWindow whole{16, 16, 0, 0};
  TransitionChoices bad_cells;
  bad_cells.cells = 9;
  EXPECT_EQ(draw(6, SampleType::kFloat, whole, {}), kRenderRefused);  // 1.5 floats a pixel
  EXPECT_EQ(draw(3, SampleType::kShort, whole, {}), kRenderRefused);
  EXPECT_EQ(draw(16, static_cast<SampleType>(7), whole, {}), kRenderRefused);
  EXPECT_EQ(draw(16, SampleType::kFloat, PatternWindow{7, 16, 0, 0}, {}), kRenderRefused);
  EXPECT_EQ(draw(16, SampleType::kFloat, PatternWindow{16, 16, 1, 0}, {}), kRenderRefused);
  EXPECT_EQ(draw(16, SampleType::kFloat, whole, bad_cells), kRenderRefused);
  EXPECT_EQ(buffers.dest, before);
}

}  // namespace
