// SPDX-License-Identifier: MIT
// The SSSE3 row kernel: 16 bytes a block, the blend as one multiply-add.
// Built with SSSE3 code generation for this file alone; it runs only where
// the CPU has SSSE3 (see the kernel table).
#include <tmmintrin.h>

#include "diamond/kernels.h"
#include "lanes_ssse3.h"
#include "one_pass_row.h"

namespace diamond {

void DiamondRow_SSSE3(const DiamondRow& row) {
  RunOnePassRow<Ssse3Lanes>(row);
}

}  // namespace diamond
