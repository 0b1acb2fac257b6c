// SPDX-License-Identifier: MIT
#include "runs_row.h"

#include <cstring>

namespace diamond {

namespace {

inline uint8_t Blend(uint8_t a, uint8_t b, int32_t weight_b) {
  return static_cast<uint8_t>((weight_b * b + (256 - weight_b) * a + 128) >> 8);
}

struct RunsRowKernel {
  KernelTierId tier;
  DiamondRunsRowFunction function;
};

// The tiers this build has a kernel for, as the plain kernel's table.
constexpr RunsRowKernel kRunsRowKernels[] = {
    {KernelTierId::C, DiamondRunsRow_C},
#if DIAMOND_HAS_X86_KERNELS
    {KernelTierId::SSE2, DiamondRunsRow_SSE2}, {KernelTierId::SSSE3, DiamondRunsRow_SSSE3},
#endif
#if DIAMOND_HAS_AVX2_KERNEL
    {KernelTierId::AVX2, DiamondRunsRow_AVX2},
#endif
#if DIAMOND_HAS_NEON_KERNEL
    {KernelTierId::NEON, DiamondRunsRow_NEON},
#endif

};

}  // namespace

void DiamondRunsRow_C(const DiamondRunsRow& row) {
  bool first_side = row.starts_on_first_side;
  size_t change = 0;
  for (size_t i = 0; i < row.bytes; ++i) {
    while (change < row.side_changes && row.side_change[change] == i) {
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

// The row-kernel table names each kernel by its tier's name. Compared as
// text: the same literal need not have one address in every object file.
KernelTierId ChosenKernelTier() {
  const char* const name = ChosenRowKernel().name;
  for (size_t i = 0; i < kKernelTierCount; ++i) {
    if (std::strcmp(kKernelTiers[i].name, name) == 0) return static_cast<KernelTierId>(i);
  }
  return KernelTierId::C;
}

DiamondRunsRowFunction RunsRowKernelOfTier(KernelTierId tier) {
  for (const RunsRowKernel& kernel : kRunsRowKernels) {
    if (kernel.tier == tier) return kernel.function;
  }
  return nullptr;
}

// A tier the plain table has has a runs kernel too; the reference stands in
// should one ever be missing.
DiamondRunsRowFunction ChosenRunsRowKernel() {
  const DiamondRunsRowFunction kernel = RunsRowKernelOfTier(ChosenKernelTier());
  return kernel != nullptr ? kernel : DiamondRunsRow_C;
}

}  // namespace diamond
