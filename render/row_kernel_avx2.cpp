// SPDX-License-Identifier: MIT
// The AVX2 row kernel over the lanes of lanes_256.h.
// Built with AVX2 code generation for this file alone; it runs only where the
// CPU and the OS support AVX2 (see the kernel table).
#include <immintrin.h>

#include "diamond/kernels.h"
#include "lanes_256.h"
#include "one_pass_row.h"

namespace diamond {

// The upper vector state is cleared once a row, before the caller's code,
// which may use legacy SSE.
void DiamondRow_AVX2(const DiamondRow& row) {
  RunOnePassRow<Avx2Lanes>(row);
  _mm256_zeroupper();
}

}  // namespace diamond
