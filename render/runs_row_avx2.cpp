// SPDX-License-Identifier: MIT
// The AVX2 runs kernel: the plain kernel's blocks and blend over a row's
// whole list of side changes. Built with AVX2 code generation for this file
// alone; it runs only where the CPU and the OS support AVX2.
#include <immintrin.h>

#include "lanes_256.h"
#include "one_pass_row.h"
#include "runs_row.h"

namespace diamond {

// The upper vector state is cleared once a row, before the caller's code,
// which may use legacy SSE.
void DiamondRunsRow_AVX2(const DiamondRunsRow& row) {
  RunRunsRow<Avx2Lanes>(row);
  _mm256_zeroupper();
}

}  // namespace diamond
