// SPDX-License-Identifier: MIT
#pragma once

// The one-pass row (one_pass_row.h) over lanes of wider samples: the same
// blocks aligned on the destination, side masks, copies, touches and
// streaming stores, with a blend that takes whole samples. A block starts on
// a sample when the destination does, so a row whose destination is not
// aligned to its sample size takes the reference instead, as a row shorter
// than one block does.

#include <cstdint>

#include "depth_row.h"
#include "one_pass_row.h"

namespace diamond {

namespace {

template <typename Lanes, DiamondRowFunction kReference>
inline void RunDepthRow(const DiamondRow& row) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(row.dest);
  if (row.bytes < Lanes::kBytes || address % Lanes::kSampleBytes != 0) {
    kReference(row);
  } else {
    // No turn to WeightZeroLanes: a float blend of weight 0 is not A's
    // sample (-0 becomes +0, and B's infinities give NaN), and the 16-bit
    // blend of weight 0 is A's sample anyway.
    RunHalfRow<Lanes>(row);
  }
}

}  // namespace

}  // namespace diamond
