// SPDX-License-Identifier: MIT
#include "kernel_mask.h"

#include <windows.h>

#include "diamond/kernels.h"

using diamond::ChooseRowKernel;
using diamond::CpuFeaturesNamedIn;

void ChooseRowKernelFromEnvironment() {
  // Read with Win32 rather than the C runtime, whose copy of the environment
  // was taken at process start: a host (fxhost selftest among them) may set
  // the variable just before it loads the plug-in.
  char disabled[256] = {};
  const DWORD length = GetEnvironmentVariableA("DIAMONDFADE_DISABLE", disabled, sizeof disabled);
  ChooseRowKernel(length < sizeof disabled ? CpuFeaturesNamedIn(disabled) : 0);
}
