// SPDX-License-Identifier: MIT
// The row kernels of the SIMD128 build, one row at a time, for the test that
// shows what a kernel reads: a row wholly on one side copies one source and,
// when it streams, touches the other; a touch of a source placed beyond the
// module's memory traps.
#include <emscripten/emscripten.h>

#include <cstddef>
#include <cstdint>

#include "diamond/kernels.h"

using diamond::DetectCpuFeatures;
using diamond::DiamondRow;
using diamond::RowKernel;
using diamond::UsableRowKernels;

namespace {

constexpr size_t kMaxKernels = 8;

size_t Kernels(RowKernel* kernels) {
  return UsableRowKernels(DetectCpuFeatures(), kernels, kMaxKernels);
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int probe_kernel_count() {
  RowKernel kernels[kMaxKernels];
  return static_cast<int>(Kernels(kernels));
}

EMSCRIPTEN_KEEPALIVE const char* probe_kernel_name(int index) {
  RowKernel kernels[kMaxKernels];
  const size_t count = Kernels(kernels);
  return index >= 0 && static_cast<size_t>(index) < count ? kernels[index].name : "";
}

// A first-half row of `bytes` bytes with no side change, on the side that
// shows A: kernel `index` copies `a` into `dest` and blends nothing, so the
// only reason it has to read `b` is the touch of a streaming row. Returns 0
// for an index out of range.
EMSCRIPTEN_KEEPALIVE int probe_copy_row(int index, const uint8_t* a, const uint8_t* b,
                                        uint8_t* dest, size_t bytes, int stream) {
  RowKernel kernels[kMaxKernels];
  const size_t count = Kernels(kernels);
  if (index < 0 || static_cast<size_t>(index) >= count) return 0;
  DiamondRow row{};
  row.src_a = a;
  row.src_b = b;
  row.dest = dest;
  row.bytes = bytes;
  for (size_t& change : row.side_change) change = bytes;
  row.starts_on_first_side = false;
  row.first_half = true;
  row.weight_b = 77;
  row.stream = stream != 0;
  kernels[index].function(row);
  return 1;
}

}  // extern "C"
