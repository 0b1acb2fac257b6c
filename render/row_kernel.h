#pragma once

// What every family of row kernels shares: a plain reference kernel and, on
// x86, SSE2 and AVX2 kernels with the same signature, of which the fastest
// the CPU supports is chosen once.

#include <cstddef>

#include "cpu_features.h"

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#define DIAMOND_HAS_X86_KERNELS 1
#else
#define DIAMOND_HAS_X86_KERNELS 0
#endif

template <typename Function>
struct RowKernel {
  const char* name;
  Function function;
};

template <typename Function>
struct RowKernelFamily {
  Function reference;
  Function sse2;  // null where the target has no x86 kernels
  Function avx2;
};

// Every kernel of the family this CPU can run, the reference first and the
// fastest last. Returns how many were written (at most `capacity`).
template <typename Function>
size_t SupportedRowKernels(const RowKernelFamily<Function>& family, RowKernel<Function>* kernels,
                           size_t capacity) {
  size_t count = 0;
  auto add = [&](const char* name, Function function) {
    if (function != nullptr && count < capacity)
      kernels[count++] = RowKernel<Function>{name, function};
  };
  add("C", family.reference);
  if (CpuHasSse2()) add("SSE2", family.sse2);
  if (CpuHasAvx2()) add("AVX2", family.avx2);
  return count;
}

template <typename Function>
Function FastestRowKernel(const RowKernelFamily<Function>& family) {
  RowKernel<Function> kernels[3];
  return kernels[SupportedRowKernels(family, kernels, 3) - 1].function;
}
