// SPDX-License-Identifier: MIT
#include "diamond/kernels.h"

namespace diamond {

namespace {

inline uint8_t Blend(uint8_t a, uint8_t b, int32_t weight_b) {
  return static_cast<uint8_t>((weight_b * b + (256 - weight_b) * a + 128) >> 8);
}

constexpr RowKernel RowKernelOf(KernelTierId tier, DiamondRowFunction function) {
  return RowKernel{KernelTierOf(tier).name, KernelTierOf(tier).needs, function};
}

// The tiers this build has a kernel for, in the tiers' order.
constexpr RowKernel kRowKernels[] = {
    RowKernelOf(KernelTierId::C, DiamondRow_C),
#if DIAMOND_HAS_X86_KERNELS
    RowKernelOf(KernelTierId::SSE2, DiamondRow_SSE2),
    RowKernelOf(KernelTierId::SSSE3, DiamondRow_SSSE3),
#endif
#if DIAMOND_HAS_AVX2_KERNEL
    RowKernelOf(KernelTierId::AVX2, DiamondRow_AVX2),
#endif
#if DIAMOND_HAS_NEON_KERNEL
    RowKernelOf(KernelTierId::NEON, DiamondRow_NEON),
#endif
};

const RowKernel* FastestRowKernel(uint32_t features) {
  const RowKernel* fastest = &kRowKernels[0];
  for (const RowKernel& kernel : kRowKernels) {
    if ((kernel.needs & ~features) == 0) fastest = &kernel;
  }
  return fastest;
}

// Set during static initialisation, before any export can be called, and
// only chosen again by a front end while it loads, so drawing threads only
// ever read it.
const RowKernel* g_chosen = FastestRowKernel(DetectCpuFeatures());

}  // namespace

void DiamondRow_C(const DiamondRow& row) {
  bool first_side = row.starts_on_first_side;
  int32_t change = 0;
  for (size_t i = 0; i < row.bytes; ++i) {
    while (change < kRowSideChanges && row.side_change[change] == i) {
      first_side = !first_side;
      ++change;
    }
    const uint8_t a = row.src_a[i];
    const uint8_t b = row.src_b[i];
    const uint8_t blend = Blend(a, b, row.weight_b);
    if (row.first_half) {
      row.dest[i] = first_side ? blend : a;
    } else {
      row.dest[i] = first_side ? b : blend;
    }
  }
}

size_t UsableRowKernels(uint32_t features, RowKernel* kernels, size_t capacity) {
  size_t count = 0;
  for (const RowKernel& kernel : kRowKernels) {
    if ((kernel.needs & ~features) == 0 && count < capacity) kernels[count++] = kernel;
  }
  return count;
}

void ChooseRowKernel(uint32_t disabled) {
  g_chosen = FastestRowKernel(DetectCpuFeatures() & ~disabled);
}

const RowKernel& ChosenRowKernel() {
  return *g_chosen;
}

}  // namespace diamond
