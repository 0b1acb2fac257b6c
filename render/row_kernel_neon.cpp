// SPDX-License-Identifier: MIT
// The NEON row kernel (AArch64): 16 bytes a block, the blend as a widening
// multiply and multiply-add and one rounding narrow. Every AArch64 CPU has
// NEON (Advanced SIMD), so it needs no code generation flag.
#include <arm_neon.h>

#include "diamond/kernels.h"
#include "lanes_neon.h"
#include "one_pass_row.h"

namespace diamond {

void DiamondRow_NEON(const DiamondRow& row) {
  RunOnePassRow<NeonLanes>(row);
}

}  // namespace diamond
