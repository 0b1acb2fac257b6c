#pragma once

#include <cstddef>
#include <cstdint>

#include "row_kernel.h"

// Row kernels of the cross-fade. Every kernel computes, for each of `count`
// bytes, (weight_b * b + weight_a * a + 128) >> 8 with weights in 256ths
// (weight_a + weight_b == 256). The colour bytes of a pixel are all treated
// alike, so a kernel sees a row as plain bytes. `dst` may equal `src_a`; it
// must not overlap `src_b` otherwise. No kernel reads or writes a byte outside
// [0, count) of its three rows.
using BlendRowFunction = void (*)(const uint8_t* src_a, const uint8_t* src_b, uint8_t* dst,
                                  size_t count, int32_t weight_a, int32_t weight_b);

// Plain reference kernel: byte by byte, exactly the formula above.
void BlendRow_C(const uint8_t* src_a, const uint8_t* src_b, uint8_t* dst, size_t count,
                int32_t weight_a, int32_t weight_b);

#if DIAMOND_HAS_X86_KERNELS
void BlendRow_SSE2(const uint8_t* src_a, const uint8_t* src_b, uint8_t* dst, size_t count,
                   int32_t weight_a, int32_t weight_b);
void BlendRow_AVX2(const uint8_t* src_a, const uint8_t* src_b, uint8_t* dst, size_t count,
                   int32_t weight_a, int32_t weight_b);
#endif

using BlendRowKernel = RowKernel<BlendRowFunction>;

// Every kernel this CPU can run, the reference first and the fastest last.
// The renderer uses them through the row kernels of diamond_row.h.
// Returns how many were written to `kernels` (at most `capacity`).
size_t SupportedBlendRowKernels(BlendRowKernel* kernels, size_t capacity);
