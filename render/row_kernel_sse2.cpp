// SPDX-License-Identifier: MIT
// The SSE2 row kernel: 16 bytes a block, the blend as two 16-bit multiplies.
#include <emmintrin.h>

#include "diamond/kernels.h"
#include "lanes_sse2.h"
#include "one_pass_row.h"

namespace diamond {

void DiamondRow_SSE2(const DiamondRow& row) {
  RunOnePassRow<Sse2Lanes>(row);
}

}  // namespace diamond
