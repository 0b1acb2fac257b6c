#pragma once

// One region row of an in-between frame: nine runs that alternate between the
// two sides of the cells, each a copy or a blend. The renderer works out the
// runs; a row kernel executes them with its own blend and copy inlined, so a
// row costs one call. Like the blend and copy kernels there is a plain
// reference and SSE2 and AVX2 versions, chosen once.

#include <cstddef>
#include <cstdint>

#include "row_kernel.h"

#if defined(__SSE__) || defined(_M_IX86) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>
#define DIAMOND_PREFETCH(address) _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0)
#else
#define DIAMOND_PREFETCH(address) ((void)(address))
#endif

constexpr int32_t kRowRuns = 9;

struct DiamondRow {
  const uint8_t* src_a;
  const uint8_t* src_b;
  uint8_t* dest;  // may equal src_a
  // Run k covers the pixels from the end of run k - 1 (0 for the first) to
  // run_end[k]; runs may be empty. Runs alternate between the first-half and
  // the second-half side, starting with the side named here.
  int32_t run_end[kRowRuns];
  bool starts_on_first_side;
  // First half: the first-half side blends, the other side copies A.
  // Second half: the first-half side copies B, the other side blends.
  bool first_half;
  int32_t weight_a;
  int32_t weight_b;
  // Bytes from this row to the row whose blended runs to prefetch, or 0.
  size_t prefetch_distance;
};

using DiamondRowFunction = void (*)(const DiamondRow& row);

void DiamondRow_C(const DiamondRow& row);
#if DIAMOND_HAS_X86_KERNELS
void DiamondRow_SSE2(const DiamondRow& row);
void DiamondRow_AVX2(const DiamondRow& row);
#endif

using DiamondRowKernel = RowKernel<DiamondRowFunction>;

// Every kernel this CPU can run, the reference first and the fastest last.
size_t SupportedDiamondRowKernels(DiamondRowKernel* kernels, size_t capacity);

// The fastest supported kernel, chosen once when the module loads.
DiamondRowFunction ChosenDiamondRow();

namespace {

// The body every row kernel shares, with that kernel's blend and copy. Each
// kernel's file has its own copy (this namespace), built for its own CPU.
template <typename Blend, typename Copy>
inline void RunDiamondRow(const DiamondRow& row, Blend blend, Copy copy) {
  int32_t start = 0;
  bool first_side = row.starts_on_first_side;
  for (int32_t k = 0; k < kRowRuns; ++k) {
    const int32_t end = row.run_end[k];
    if (end > start) {
      const size_t offset = static_cast<size_t>(start) * 3;
      const size_t count = static_cast<size_t>(end - start) * 3;
      if (first_side == row.first_half) {
        blend(row.src_a + offset, row.src_b + offset, row.dest + offset, count, row.weight_a,
              row.weight_b);
        // A later row blends nearly the same columns; only part of each
        // source row is blended, so the hardware's stream prefetch misses
        // the start of every run. A prefetch never faults, and the renderer
        // keeps it inside the region anyway.
        if (row.prefetch_distance != 0) {
          for (size_t at = 0; at < count; at += 64) {
            DIAMOND_PREFETCH(row.src_a + row.prefetch_distance + offset + at);
            DIAMOND_PREFETCH(row.src_b + row.prefetch_distance + offset + at);
          }
        }
      } else if (row.first_half) {
        // In place (destination is source A) the copy is already there.
        if (row.dest != row.src_a) copy(row.src_a + offset, row.dest + offset, count);
      } else {
        copy(row.src_b + offset, row.dest + offset, count);
      }
    }
    start = end;
    first_side = !first_side;
  }
}

}  // namespace
