// SPDX-License-Identifier: MIT
// The SSE2 runs kernel: the plain kernel's blocks and blend over a row's
// whole list of side changes.
#include "lanes_sse2.h"
#include "one_pass_row.h"
#include "runs_row.h"

namespace diamond {

void DiamondRunsRow_SSE2(const DiamondRunsRow& row) {
  RunRunsRow<Sse2Lanes>(row);
}

}  // namespace diamond
