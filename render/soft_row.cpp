// SPDX-License-Identifier: MIT
// The soft kernels' references and their table, one entry a tier.
#include "soft_row.h"

#include <cstddef>

#include "diamond/kernels.h"

namespace diamond {

void RampWeights_C(const RampFrame& frame, const RampRun& run, int32_t from, int32_t count,
                   uint16_t* weights) {
  for (int32_t i = 0; i < count; ++i) {
    const int32_t b = PixelCentreInCell(run.first_offset + from + i, run.cell_width);
    const int32_t u = run.c + run.direction * b;
    int32_t t = frame.middle + FoldToNearestLine(u, run.centre_side);
    t = t < 0 ? 0 : (t > frame.end ? frame.end : t);
    weights[i] = static_cast<uint16_t>(frame.other_weight + frame.rise * t / frame.end);
  }
}

void WeightedRow_C(const WeightedRow& row) {
  const size_t pixel_bytes = static_cast<size_t>(row.pixel_bytes);
  for (int32_t x = 0; x < row.pixels; ++x) {
    const uint32_t w = row.weights[x];
    const size_t first = static_cast<size_t>(x) * pixel_bytes;
    for (size_t at = first; at < first + pixel_bytes; ++at) {
      row.dest[at] =
          static_cast<uint8_t>((w * row.src_b[at] + (256 - w) * row.src_a[at] + 128) >> 8);
    }
  }
}

namespace {

// Each tier's pair, by the tier's name in the tier list. The SSSE3 tier
// forms its weights with SSE2's code, which needs nothing SSSE3 adds; a
// build without a tier's instructions takes the fastest pair it has.
#define DIAMOND_SOFT_KERNELS_C RampWeights_C, WeightedRow_C
#if DIAMOND_HAS_X86_KERNELS
#define DIAMOND_SOFT_KERNELS_SSE2 RampWeights_SSE2, WeightedRow_SSE2
#define DIAMOND_SOFT_KERNELS_SSSE3 RampWeights_SSE2, WeightedRow_SSSE3
#else
#define DIAMOND_SOFT_KERNELS_SSE2 DIAMOND_SOFT_KERNELS_C
#define DIAMOND_SOFT_KERNELS_SSSE3 DIAMOND_SOFT_KERNELS_C
#endif
#if DIAMOND_HAS_AVX2_KERNEL
#define DIAMOND_SOFT_KERNELS_AVX2 RampWeights_AVX2, WeightedRow_AVX2
#else
#define DIAMOND_SOFT_KERNELS_AVX2 DIAMOND_SOFT_KERNELS_SSSE3
#endif
#if DIAMOND_HAS_NEON_KERNEL
#define DIAMOND_SOFT_KERNELS_NEON RampWeights_NEON, WeightedRow_NEON
#else
#define DIAMOND_SOFT_KERNELS_NEON DIAMOND_SOFT_KERNELS_C
#endif

// Indexed by KernelTierId, from the same list as the tiers themselves.
constexpr WeightedKernel kWeightedKernels[] = {
#define DIAMOND_KERNEL_TIER(name, needs, disable) {#name, needs, DIAMOND_SOFT_KERNELS_##name},
// The list diamond/kernels.h names (DIAMOND_KERNEL_TIER_FILE), by its path
// from here.
#if DIAMOND_HAS_NEON_KERNEL
#include "diamond/kernel_tiers_arm64.def"
#else
#include "diamond/kernel_tiers.def"
#endif
#undef DIAMOND_KERNEL_TIER
};
static_assert(sizeof kWeightedKernels / sizeof kWeightedKernels[0] == kKernelTierCount,
              "one pair of soft kernels a tier");

}  // namespace

// Every tier needs more than the one before it, so the tier of the chosen
// row kernel is the one whose needs are its needs.
const WeightedKernel& ChosenWeightedKernel() {
  const uint32_t needs = ChosenRowKernel().needs;
  for (const WeightedKernel& kernel : kWeightedKernels) {
    if (kernel.needs == needs) return kernel;
  }
  return kWeightedKernels[0];
}

size_t UsableWeightedKernels(uint32_t features, WeightedKernel* kernels, size_t capacity) {
  RowKernel row_kernels[kKernelTierCount];
  const size_t usable = UsableRowKernels(features, row_kernels, kKernelTierCount);
  size_t count = 0;
  // The tiers this build has row kernels for, no more.
  for (size_t k = 0; k < usable && count < capacity; ++k) {
    for (const WeightedKernel& kernel : kWeightedKernels) {
      if (kernel.needs == row_kernels[k].needs) kernels[count++] = kernel;
    }
  }
  return count;
}

}  // namespace diamond
