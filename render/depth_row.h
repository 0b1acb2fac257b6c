// SPDX-License-Identifier: MIT
#pragma once

// The row kernels of the wider samples: 16-bit and float rows in the
// 8-bit row kernel's form (DiamondRow, byte offsets, the same halves and
// stores), each sample blended by its own depth's rule
// (diamond/transition.h's SampleType). The changes lie on whole pixels, so
// every run is whole samples. One reference and one kernel per tier, as the
// 8-bit family, in tables indexed by KernelTierId and chosen with the 8-bit
// kernel's tier.

#include <cstdint>

#include "diamond/kernels.h"
#include "diamond/transition.h"
#include "runs_row.h"
#include "soft_row.h"

namespace diamond {

// The references: a sample at a time, exactly the depth's rule; a side that
// does not blend is copied byte for byte. Any alignment.
void ShortRow_C(const DiamondRow& row);
void FloatRow_C(const DiamondRow& row);
#if DIAMOND_HAS_X86_KERNELS
void ShortRow_SSE2(const DiamondRow& row);
void FloatRow_SSE2(const DiamondRow& row);
#endif
#if DIAMOND_HAS_AVX2_KERNEL
void ShortRow_AVX2(const DiamondRow& row);
void FloatRow_AVX2(const DiamondRow& row);
#endif
#if DIAMOND_HAS_NEON_KERNEL
void ShortRow_NEON(const DiamondRow& row);
void FloatRow_NEON(const DiamondRow& row);
#endif

// The same over a row with any number of side changes (runs_row.h), for
// the hard edges of many cells.
void ShortRunsRow_C(const DiamondRunsRow& row);
void FloatRunsRow_C(const DiamondRunsRow& row);
#if DIAMOND_HAS_X86_KERNELS
void ShortRunsRow_SSE2(const DiamondRunsRow& row);
void FloatRunsRow_SSE2(const DiamondRunsRow& row);
#endif
#if DIAMOND_HAS_AVX2_KERNEL
void ShortRunsRow_AVX2(const DiamondRunsRow& row);
void FloatRunsRow_AVX2(const DiamondRunsRow& row);
#endif
#if DIAMOND_HAS_NEON_KERNEL
void ShortRunsRow_NEON(const DiamondRunsRow& row);
void FloatRunsRow_NEON(const DiamondRunsRow& row);
#endif

DiamondRunsRowFunction DepthRunsRowKernel(SampleType sample, KernelTierId tier);

// The kernel of `sample` (kShort or kFloat) at `tier`; frames take the one
// of ChosenKernelTier(), so that DIAMONDFADE_DISABLE reaches it.
DiamondRowFunction DepthRowKernel(SampleType sample, KernelTierId tier);

// One row of `pixels` pixels with a weight of B each (0 to kFullWeight):
// weight 0 copies A's pixel and kFullWeight B's, byte for byte; any other
// blends each sample by the depth's rule. dest may equal a. A second
// family beside the row kernels, in the same tiers: the soft edges' ramps.
// The rows are soft_row.h's WeightedRow; the wider samples' weighted rows
// store through the caches whatever `stream` says.

void ShortWeightsRow_C(const WeightedRow& row);
void FloatWeightsRow_C(const WeightedRow& row);
#if DIAMOND_HAS_X86_KERNELS
// Four-channel pixels in vectors, any other size through the reference.
void ShortWeightsRow_SSE2(const WeightedRow& row);
void FloatWeightsRow_SSE2(const WeightedRow& row);
#endif

WeightedRowFunction DepthWeightsRowKernel(SampleType sample, KernelTierId tier);

}  // namespace diamond
