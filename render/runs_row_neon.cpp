// SPDX-License-Identifier: MIT
// The NEON runs kernel (AArch64): the plain kernel's blocks and blend over a
// row's whole list of side changes.
#include "lanes_neon.h"
#include "one_pass_row.h"
#include "runs_row.h"

namespace diamond {

void DiamondRunsRow_NEON(const DiamondRunsRow& row) {
  RunRunsRow<NeonLanes>(row);
}

}  // namespace diamond
