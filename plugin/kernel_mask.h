// SPDX-License-Identifier: MIT
#pragma once

// Chooses the row kernel once, while the module loads: the fastest this CPU
// has, less the instruction sets named in the environment variable
// DIAMONDFADE_DISABLE ("avx2", "ssse3", "sse2" or "all", separated by spaces
// or commas), so that tests and benchmarks can run every kernel tier through
// the real DLL.
void ChooseRowKernelFromEnvironment();
