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
#include "runs_row.h"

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

// Float rows of many runs read both sources whole only from this length:
// blending every block costs a float row more than the reads that copying
// skips save, until the frame is far beyond the caches. Measured one
// thread, RGBA float, 64 rings (bench/ofx_bench.cpp --paired): copying the
// runs was 1.00 to 1.24 times the float floor from 1080p to 4K (61440-byte
// rows) against 1.29 to 1.41 reading both, and 1.7 at 8K (122880-byte
// rows) against 1.3.
constexpr size_t kFloatRowReadWholeBytes = size_t{96} << 10;

// The same for a row of any number of side changes, with the runs
// kernel's choice of copying the runs that copy or reading both sources
// whole; kBlendsCheaply says whether the depth's blend is cheap enough to
// take that choice as it comes (16 bits), or only on long rows (float).
template <typename Lanes, DiamondRunsRowFunction kReference, bool kBlendsCheaply>
inline void RunDepthRunsRow(const DiamondRunsRow& row) {
  const uintptr_t address = reinterpret_cast<uintptr_t>(row.dest);
  const bool read_both =
      row.read_both_sources && (kBlendsCheaply || row.bytes >= kFloatRowReadWholeBytes);
  if (row.bytes < Lanes::kBytes || address % Lanes::kSampleBytes != 0) {
    kReference(row);
  } else if (read_both) {
    RunHalfRow<Lanes>(RunsRowOf<true>{row});
  } else {
    RunHalfRow<Lanes>(RunsRowOf<false>{row});
  }
}

}  // namespace

}  // namespace diamond
