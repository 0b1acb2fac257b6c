#pragma once

#include <cstddef>
#include <cstdint>

#include "row_kernel.h"

// Row kernels for the copied spans. Spans are short (a cell is often a few
// dozen pixels wide), where a library memcpy's set-up cost dominates, so the
// vector kernels copy with two overlapping blocks instead of a byte tail.
// `dst` and `src` must not overlap.
using CopyRowFunction = void (*)(const uint8_t* src, uint8_t* dst, size_t count);

// Reference kernel: the C library's memcpy.
void CopyRow_C(const uint8_t* src, uint8_t* dst, size_t count);

#if DIAMOND_HAS_X86_KERNELS
void CopyRow_SSE2(const uint8_t* src, uint8_t* dst, size_t count);
void CopyRow_AVX2(const uint8_t* src, uint8_t* dst, size_t count);
#endif

using CopyRowKernel = RowKernel<CopyRowFunction>;

// Every kernel this CPU can run, the reference first and the fastest last.
// The renderer uses them through the row kernels of diamond_row.h.
size_t SupportedCopyRowKernels(CopyRowKernel* kernels, size_t capacity);
