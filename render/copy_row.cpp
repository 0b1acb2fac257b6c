#include "copy_row.h"

#include <cstring>

#include "cpu_features.h"

void CopyRow_C(const uint8_t* src, uint8_t* dst, size_t count) {
  std::memcpy(dst, src, count);
}

size_t SupportedCopyRowKernels(CopyRowKernel* kernels, size_t capacity) {
  size_t count = 0;
  auto add = [&](const char* name, CopyRowFunction function) {
    if (count < capacity) kernels[count++] = CopyRowKernel{name, function};
  };
  add("C", CopyRow_C);
#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
  if (CpuHasSse2()) add("SSE2", CopyRow_SSE2);
  if (CpuHasAvx2()) add("AVX2", CopyRow_AVX2);
#endif
  return count;
}

namespace {

CopyRowFunction FastestCopyRow() {
  CopyRowKernel kernels[4];
  const size_t count = SupportedCopyRowKernels(kernels, 4);
  return kernels[count - 1].function;
}

// Chosen during static initialisation, before any export can be called.
const CopyRowFunction g_chosen_copy_row = FastestCopyRow();

}  // namespace

CopyRowFunction ChosenCopyRow() {
  return g_chosen_copy_row;
}
