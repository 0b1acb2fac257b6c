// SPDX-License-Identifier: MIT
// The AVX2 kernels of the wider samples: 32 bytes a block, the SSE2
// kernels' arithmetic (see there) twice as wide. Built with AVX2 code
// generation for this file alone; it runs only where the CPU and the OS
// support AVX2 (see the kernel table).
#include <immintrin.h>

#include "depth_lanes_256.h"
#include "depth_one_pass.h"
#include "depth_row.h"

namespace diamond {

// The upper vector state is cleared once a row, before the caller's code,
// which may use legacy SSE.
void ShortRow_AVX2(const DiamondRow& row) {
  RunDepthRow<ShortAvx2Lanes, ShortRow_C>(row);
  _mm256_zeroupper();
}

void FloatRow_AVX2(const DiamondRow& row) {
  RunDepthRow<FloatAvx2Lanes, FloatRow_C>(row);
  _mm256_zeroupper();
}

void ShortRunsRow_AVX2(const DiamondRunsRow& row) {
  RunDepthRunsRow<ShortAvx2Lanes, ShortRunsRow_C, true>(row);
  _mm256_zeroupper();
}

void FloatRunsRow_AVX2(const DiamondRunsRow& row) {
  RunDepthRunsRow<FloatAvx2Lanes, FloatRunsRow_C, false>(row);
  _mm256_zeroupper();
}

}  // namespace diamond
