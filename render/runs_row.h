// SPDX-License-Identifier: MIT
#pragma once

// A region row with any number of side changes, made in one pass as the
// plain row kernel makes one with at most kRowSideChanges: the rows of a
// pattern with many cells, whose every cell changes side once a row. One
// kernel per tier of the plain kernel's table, each in a file of its own
// built for its instruction set, held byte for byte to the reference.
// Private to the renderer: no product but those that draw the choices links
// it, the DLL among them not.

#include <cstddef>
#include <cstdint>

#include "diamond/kernels.h"

namespace diamond {

// What ends a row's list of side changes: one entry past the last, beyond
// any offset. The offsets are 32-bit: a pattern's row is at most INT32_MAX
// bytes (WindowFitsPattern), and the walk makes them four to a vector.
constexpr uint32_t kEndOfSideChanges = UINT32_MAX;

struct DiamondRunsRow {
  const uint8_t* src_a;
  const uint8_t* src_b;
  uint8_t* dest;  // may equal src_a; must not overlap src_b otherwise
  size_t bytes;   // row length
  // `side_changes` byte offsets, in non-decreasing order and at most
  // `bytes`, at which the row passes from one side to the other (two equal
  // offsets are an empty run), then kEndOfSideChanges, which the kernels
  // read as well.
  const uint32_t* side_change;
  size_t side_changes;
  // The rest as DiamondRow's.
  bool starts_on_first_side;
  bool first_half;
  int32_t weight_b;
  bool stream;
  bool touch_skipped;
  // Blend every block and choose each byte by its side, reading both
  // sources whole as the floor does, rather than copy the runs that copy.
  // The same bytes either way; which is faster depends on where the frames
  // are (see DrawHardEdgedWindow).
  bool read_both_sources;
};

using DiamondRunsRowFunction = void (*)(const DiamondRunsRow& row);

// The reference: byte by byte, DiamondRow_C's rule. No kernel reads or
// writes outside [0, bytes) of its three rows.
void DiamondRunsRow_C(const DiamondRunsRow& row);
#if DIAMOND_HAS_X86_KERNELS
void DiamondRunsRow_SSE2(const DiamondRunsRow& row);
void DiamondRunsRow_SSSE3(const DiamondRunsRow& row);
#endif
#if DIAMOND_HAS_AVX2_KERNEL
void DiamondRunsRow_AVX2(const DiamondRunsRow& row);
#endif
#if DIAMOND_HAS_NEON_KERNEL
void DiamondRunsRow_NEON(const DiamondRunsRow& row);
#endif

// The tier of the chosen row kernel (ChosenRowKernel), so that every family
// of kernels follows the one choice, DIAMONDFADE_DISABLE's among them.
KernelTierId ChosenKernelTier();

// The runs kernel of a tier, or null where this build has none for it.
DiamondRunsRowFunction RunsRowKernelOfTier(KernelTierId tier);

// The runs kernel of the chosen tier.
DiamondRunsRowFunction ChosenRunsRowKernel();

}  // namespace diamond
