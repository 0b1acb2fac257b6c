// SPDX-License-Identifier: MIT
// The SSSE3 weighted blend: each weight spread over its pixel's bytes by one
// byte shuffle. Built with SSSE3 code generation for this file alone; it
// runs only where the CPU has SSSE3 (see the kernel table).
#include <tmmintrin.h>

#include "soft_kernels_body.h"
#include "soft_lanes_128.h"
#include "soft_row.h"

namespace diamond {

namespace {

struct ShuffleSpread {
  static __m128i FirstTwo(__m128i four) {
    return _mm_shuffle_epi8(four, _mm_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 2, 3, 2, 3, 2, 3, 2, 3));
  }
  static __m128i LastTwo(__m128i four) {
    return _mm_shuffle_epi8(four, _mm_setr_epi8(4, 5, 4, 5, 4, 5, 4, 5, 6, 7, 6, 7, 6, 7, 6, 7));
  }
};

}  // namespace

void WeightedRow_SSSE3(const WeightedRow& row) {
  WeightedRowBody<WeightedLanes128<ShuffleSpread>>(row);
}

}  // namespace diamond
