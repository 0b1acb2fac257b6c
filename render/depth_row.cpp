// SPDX-License-Identifier: MIT
// The wider samples' references, their tier tables and the weighted row.
#include "depth_row.h"

#include <cstring>

#include "diamond/choices.h"

namespace diamond {

namespace {

// Samples are loaded and stored by memcpy: hosts may pad rows by any number
// of bytes, so a sample need not be aligned.
template <typename Sample>
Sample Load(const uint8_t* at) {
  Sample value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

template <typename Sample>
void Store(uint8_t* at, Sample value) {
  std::memcpy(at, &value, sizeof value);
}

uint16_t BlendShort(uint16_t a, uint16_t b, int32_t weight_b) {
  return static_cast<uint16_t>((weight_b * b + (256 - weight_b) * a + 128) >> 8);
}

// Each product is exact in double (24 + 9 bits), the sum is rounded once,
// the division by 256 is exact, and the result is rounded once to float.
// Where A's product is a NaN it is the sum: a compiler may add in either
// order, and of two NaNs the hardware keeps the one it was handed first.
float BlendFloat(float a, float b, int32_t weight_b) {
  const double from_a = static_cast<double>(256 - weight_b) * static_cast<double>(a);
  const double from_b = static_cast<double>(weight_b) * static_cast<double>(b);
  const double sum = from_a != from_a ? from_a : from_a + from_b;
  return static_cast<float>(sum / 256.0);
}

template <typename Sample, Sample (*kBlend)(Sample, Sample, int32_t)>
void BlendSamples(const uint8_t* a, const uint8_t* b, uint8_t* dest, size_t bytes,
                  int32_t weight_b) {
  for (size_t at = 0; at < bytes; at += sizeof(Sample)) {
    Store<Sample>(dest + at, kBlend(Load<Sample>(a + at), Load<Sample>(b + at), weight_b));
  }
}

// Sides that do not blend are copied as bytes, never through a float
// register, so that a signalling NaN stays what it was.
template <typename Sample, Sample (*kBlend)(Sample, Sample, int32_t)>
void DepthRowReference(const DiamondRow& row) {
  bool first_side = row.starts_on_first_side;
  size_t begin = 0;
  for (int32_t run = 0; run <= kRowSideChanges; ++run) {
    const size_t end = run < kRowSideChanges ? row.side_change[run] : row.bytes;
    if (end > begin) {
      if (first_side == row.first_half) {
        BlendSamples<Sample, kBlend>(row.src_a + begin, row.src_b + begin, row.dest + begin,
                                     end - begin, row.weight_b);
      } else {
        // First half: the other side is still A. Second half: the
        // first-half side is already B. memmove: dest may be A.
        std::memmove(row.dest + begin, (row.first_half ? row.src_a : row.src_b) + begin,
                     end - begin);
      }
      begin = end;
    }
    first_side = !first_side;
  }
}

// The runs' version of the reference: the same rule over the whole list of
// changes. Reading both sources whole changes no byte, so it is not asked.
template <typename Sample, Sample (*kBlend)(Sample, Sample, int32_t)>
void DepthRunsRowReference(const DiamondRunsRow& row) {
  bool first_side = row.starts_on_first_side;
  size_t begin = 0;
  for (size_t run = 0; run <= row.side_changes; ++run) {
    const size_t end = run < row.side_changes ? size_t{row.side_change[run]} : row.bytes;
    if (end > begin) {
      if (first_side == row.first_half) {
        BlendSamples<Sample, kBlend>(row.src_a + begin, row.src_b + begin, row.dest + begin,
                                     end - begin, row.weight_b);
      } else {
        std::memmove(row.dest + begin, (row.first_half ? row.src_a : row.src_b) + begin,
                     end - begin);
      }
      begin = end;
    }
    first_side = !first_side;
  }
}

// The kernel each tier of this build runs. A tier with nothing of its own
// for these blends takes the one below it: SSSE3's byte multiply-add has no
// use on 16-bit or float samples.
constexpr DiamondRowFunction ShortRowOf(KernelTierId tier) {
  switch (tier) {
    case KernelTierId::C:
      return ShortRow_C;
#if DIAMOND_HAS_NEON_KERNEL
    case KernelTierId::NEON:
      return ShortRow_NEON;
#else
    case KernelTierId::SSE2:
    case KernelTierId::SSSE3:
#if DIAMOND_HAS_X86_KERNELS
      return ShortRow_SSE2;
#else
      return ShortRow_C;
#endif
    case KernelTierId::AVX2:
#if DIAMOND_HAS_AVX2_KERNEL
      return ShortRow_AVX2;
#elif DIAMOND_HAS_X86_KERNELS
      return ShortRow_SSE2;
#else
      return ShortRow_C;
#endif
#endif
  }
  return ShortRow_C;
}

constexpr DiamondRowFunction FloatRowOf(KernelTierId tier) {
  switch (tier) {
    case KernelTierId::C:
      return FloatRow_C;
#if DIAMOND_HAS_NEON_KERNEL
    case KernelTierId::NEON:
      return FloatRow_NEON;
#else
    case KernelTierId::SSE2:
    case KernelTierId::SSSE3:
#if DIAMOND_HAS_X86_KERNELS
      return FloatRow_SSE2;
#else
      return FloatRow_C;
#endif
    case KernelTierId::AVX2:
#if DIAMOND_HAS_AVX2_KERNEL
      return FloatRow_AVX2;
#elif DIAMOND_HAS_X86_KERNELS
      return FloatRow_SSE2;
#else
      return FloatRow_C;
#endif
#endif
  }
  return FloatRow_C;
}

// One family's kernels, indexed by KernelTierId: rows, runs rows or
// weighted rows.
template <typename Function>
struct TierKernels {
  Function of_tier[kKernelTierCount];
};

template <typename Function>
constexpr TierKernels<Function> KernelsOfEveryTier(Function (*kernel_of)(KernelTierId)) {
  TierKernels<Function> kernels{};
  for (size_t i = 0; i < kKernelTierCount; ++i) {
    kernels.of_tier[i] = kernel_of(static_cast<KernelTierId>(i));
  }
  return kernels;
}

// The runs kernels' tiers, as the rows'.
template <typename Function>
constexpr Function RunsOfTier(KernelTierId tier, Function reference, [[maybe_unused]] Function sse2,
                              [[maybe_unused]] Function avx2, [[maybe_unused]] Function neon) {
  switch (tier) {
    case KernelTierId::C:
      return reference;
#if DIAMOND_HAS_NEON_KERNEL
    case KernelTierId::NEON:
      return neon;
#else
    case KernelTierId::SSE2:
    case KernelTierId::SSSE3:
      return sse2;
    case KernelTierId::AVX2:
      return avx2;
#endif
  }
  return reference;
}

constexpr DiamondRunsRowFunction ShortRunsOf(KernelTierId tier) {
#if DIAMOND_HAS_NEON_KERNEL
  return RunsOfTier<DiamondRunsRowFunction>(tier, ShortRunsRow_C, nullptr, nullptr,
                                            ShortRunsRow_NEON);
#elif DIAMOND_HAS_AVX2_KERNEL
  return RunsOfTier<DiamondRunsRowFunction>(tier, ShortRunsRow_C, ShortRunsRow_SSE2,
                                            ShortRunsRow_AVX2, nullptr);
#elif DIAMOND_HAS_X86_KERNELS
  return RunsOfTier<DiamondRunsRowFunction>(tier, ShortRunsRow_C, ShortRunsRow_SSE2,
                                            ShortRunsRow_SSE2, nullptr);
#else
  return RunsOfTier<DiamondRunsRowFunction>(tier, ShortRunsRow_C, ShortRunsRow_C, ShortRunsRow_C,
                                            ShortRunsRow_C);
#endif
}

constexpr DiamondRunsRowFunction FloatRunsOf(KernelTierId tier) {
#if DIAMOND_HAS_NEON_KERNEL
  return RunsOfTier<DiamondRunsRowFunction>(tier, FloatRunsRow_C, nullptr, nullptr,
                                            FloatRunsRow_NEON);
#elif DIAMOND_HAS_AVX2_KERNEL
  return RunsOfTier<DiamondRunsRowFunction>(tier, FloatRunsRow_C, FloatRunsRow_SSE2,
                                            FloatRunsRow_AVX2, nullptr);
#elif DIAMOND_HAS_X86_KERNELS
  return RunsOfTier<DiamondRunsRowFunction>(tier, FloatRunsRow_C, FloatRunsRow_SSE2,
                                            FloatRunsRow_SSE2, nullptr);
#else
  return RunsOfTier<DiamondRunsRowFunction>(tier, FloatRunsRow_C, FloatRunsRow_C, FloatRunsRow_C,
                                            FloatRunsRow_C);
#endif
}

constexpr auto kShortRunsKernels = KernelsOfEveryTier(ShortRunsOf);
constexpr auto kFloatRunsKernels = KernelsOfEveryTier(FloatRunsOf);

constexpr auto kShortRowKernels = KernelsOfEveryTier(ShortRowOf);
constexpr auto kFloatRowKernels = KernelsOfEveryTier(FloatRowOf);

template <typename Sample, Sample (*kBlend)(Sample, Sample, int32_t)>
void BlendPixelsByWeights(const WeightedRow& row) {
  for (int32_t x = 0; x < row.pixels; ++x) {
    const size_t at = static_cast<size_t>(x) * static_cast<size_t>(row.pixel_bytes);
    const int32_t weight_b = row.weights[x];
    if (weight_b == 0 || weight_b == kFullWeight) {
      std::memmove(row.dest + at, (weight_b == 0 ? row.src_a : row.src_b) + at,
                   static_cast<size_t>(row.pixel_bytes));
    } else {
      BlendSamples<Sample, kBlend>(row.src_a + at, row.src_b + at, row.dest + at,
                                   static_cast<size_t>(row.pixel_bytes), weight_b);
    }
  }
}

// Per-pixel weights gain nothing from SSSE3 or AVX2 over SSE2 here: the
// weights are spread a pixel at a time.
constexpr WeightedRowFunction ShortWeightsOf(KernelTierId tier) {
#if DIAMOND_HAS_X86_KERNELS
  return tier == KernelTierId::C ? ShortWeightsRow_C : ShortWeightsRow_SSE2;
#else
  return static_cast<void>(tier), ShortWeightsRow_C;
#endif
}
constexpr WeightedRowFunction FloatWeightsOf(KernelTierId tier) {
#if DIAMOND_HAS_X86_KERNELS
  return tier == KernelTierId::C ? FloatWeightsRow_C : FloatWeightsRow_SSE2;
#else
  return static_cast<void>(tier), FloatWeightsRow_C;
#endif
}

constexpr auto kShortWeightsKernels = KernelsOfEveryTier(ShortWeightsOf);
constexpr auto kFloatWeightsKernels = KernelsOfEveryTier(FloatWeightsOf);

}  // namespace

void ShortRow_C(const DiamondRow& row) {
  DepthRowReference<uint16_t, BlendShort>(row);
}

void FloatRow_C(const DiamondRow& row) {
  DepthRowReference<float, BlendFloat>(row);
}

void ShortRunsRow_C(const DiamondRunsRow& row) {
  DepthRunsRowReference<uint16_t, BlendShort>(row);
}

void FloatRunsRow_C(const DiamondRunsRow& row) {
  DepthRunsRowReference<float, BlendFloat>(row);
}

DiamondRunsRowFunction DepthRunsRowKernel(SampleType sample, KernelTierId tier) {
  const size_t index = static_cast<size_t>(tier);
  return (sample == SampleType::kShort ? kShortRunsKernels : kFloatRunsKernels).of_tier[index];
}

DiamondRowFunction DepthRowKernel(SampleType sample, KernelTierId tier) {
  const size_t index = static_cast<size_t>(tier);
  return (sample == SampleType::kShort ? kShortRowKernels : kFloatRowKernels).of_tier[index];
}

void ShortWeightsRow_C(const WeightedRow& row) {
  BlendPixelsByWeights<uint16_t, BlendShort>(row);
}

void FloatWeightsRow_C(const WeightedRow& row) {
  BlendPixelsByWeights<float, BlendFloat>(row);
}

WeightedRowFunction DepthWeightsRowKernel(SampleType sample, KernelTierId tier) {
  const size_t index = static_cast<size_t>(tier);
  return (sample == SampleType::kShort ? kShortWeightsKernels : kFloatWeightsKernels)
      .of_tier[index];
}

}  // namespace diamond
