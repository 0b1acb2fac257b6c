// SPDX-License-Identifier: MIT
#pragma once

// The row-kernel tiers as data: each tier's name, the CPU features it needs
// and the DIAMONDFADE_DISABLE words that choose it. The row-kernel table
// (render/diamond_row.cpp) takes names and needs from here, and everything
// that runs every tier (fxhost selftest, the tests, the benchmark) walks
// this list rather than one of its own. Only read at compile time by the
// plug-ins, so it adds nothing to them.

#include <cstddef>
#include <cstdint>

#include "cpu_features.h"

struct KernelTier {
  const char* name;
  uint32_t needs;       // CpuFeature bits
  const char* disable;  // DIAMONDFADE_DISABLE that chooses this tier
};

// Slowest first, as the row-kernel table lists its kernels.
inline constexpr KernelTier kKernelTiers[] = {
#define DIAMOND_KERNEL_TIER(name, needs, disable) {#name, needs, disable},
#include "kernel_tiers.def"
#undef DIAMOND_KERNEL_TIER
};

// A tier's place in kKernelTiers, by its name, for the tables that hold
// something of each tier beside it.
enum class KernelTierId : size_t {
#define DIAMOND_KERNEL_TIER(name, needs, disable) name,
#include "kernel_tiers.def"
#undef DIAMOND_KERNEL_TIER
};

constexpr size_t kKernelTierCount = sizeof kKernelTiers / sizeof kKernelTiers[0];

constexpr const KernelTier& KernelTierOf(KernelTierId id) {
  return kKernelTiers[static_cast<size_t>(id)];
}

// The row-kernel table picks the fastest tier whose needs the CPU has, and a
// mask chooses a slower one by naming a feature of every faster tier: both
// rely on each tier needing all that the one before it needs.
constexpr bool EachTierNeedsAllOfTheOneBefore() {
  for (size_t i = 1; i < kKernelTierCount; ++i) {
    if ((kKernelTiers[i - 1].needs & ~kKernelTiers[i].needs) != 0) return false;
  }
  return true;
}
static_assert(EachTierNeedsAllOfTheOneBefore(), "kernel tiers must be listed slowest first");
static_assert(kKernelTiers[kKernelTierCount - 1].disable[0] == '\0',
              "the fastest tier is the one chosen with nothing disabled");
