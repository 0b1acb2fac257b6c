// SPDX-License-Identifier: MIT
// The chosen row kernel's tier, for the kernel families beside the row
// kernels. Apart from the row-kernel table, which the DLL links alone.
#include <cstring>

#include "diamond/kernels.h"

namespace diamond {

KernelTierId ChosenKernelTier() {
  const char* name = ChosenRowKernel().name;
  for (size_t i = 0; i < kKernelTierCount; ++i) {
    if (kKernelTiers[i].name == name || std::strcmp(kKernelTiers[i].name, name) == 0) {
      return static_cast<KernelTierId>(i);
    }
  }
  return KernelTierId::C;
}

}  // namespace diamond
