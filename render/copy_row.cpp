/*
 * Lists the row-copy kernels from the memcpy reference to the widest vectors, with null slots
 * where the x86 ones are not built, for SupportedRowKernels to choose from.
 */
#include "copy_row.h"

#include <cstring>

void CopyRow_C(const uint8_t* src, uint8_t* dst, size_t count) {
  std::memcpy(dst, src, count);
}

namespace {

constexpr RowKernelFamily<CopyRowFunction> kCopyRowFamily = {
    CopyRow_C,
#if DIAMOND_HAS_X86_KERNELS
    CopyRow_SSE2,
    CopyRow_AVX2,
#else
    nullptr,
    nullptr,
#endif
};

}  // namespace

size_t SupportedCopyRowKernels(CopyRowKernel* kernels, size_t capacity) {
  return SupportedRowKernels(kCopyRowFamily, kernels, capacity);
}
