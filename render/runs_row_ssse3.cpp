// SPDX-License-Identifier: MIT
// The SSSE3 runs kernel: the plain kernel's blocks and blend over a row's
// whole list of side changes. Built with SSSE3 code generation for this
// file alone; it runs only where the CPU has SSSE3.
#include "lanes_ssse3.h"
#include "one_pass_row.h"
#include "runs_row.h"

namespace diamond {

void DiamondRunsRow_SSSE3(const DiamondRunsRow& row) {
  RunRunsRow<Ssse3Lanes>(row);
}

}  // namespace diamond
