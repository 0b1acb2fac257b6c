// SPDX-License-Identifier: MIT
#pragma once

// Soft edges, a row at a time. The walk (chosen_row_walk.h) cuts each row of
// a soft frame into spans: stretches of one side at its one weight, which
// the plain row kernels draw, and ramps, where the weight changes from pixel
// to pixel. A ramp's weights are formed a chunk at a time into a small
// buffer on the caller's stack, and the weighted row kernel blends them.
// Both come in one tier per instruction set, chosen with the row kernels
// (ChooseRowKernel), each held byte for byte to its reference.
//
// Private to the renderer (and its tests and benchmarks): nothing here
// allocates, and the products that never draw a soft edge link none of it.

#include <cstddef>
#include <cstdint>

#include "diamond/kernels.h"

namespace diamond {

// What every ramp of a frame shares, from the softness s and the side
// weights w_f (first-half side) and w_o (other side):
//   t = clamp(middle + u', 0, end),  w = other_weight + floor(rise * t / end)
// with middle = 128 s, end = 256 s and rise = w_f - w_o (0 to 256).
struct RampFrame {
  int32_t middle;
  int32_t end;
  int32_t rise;
  int32_t other_weight;
};

// One cell's stretch of a row on a ramp: pixel i of the run is pixel
// first_offset + i of its cell (counted from the cell's first column), at
//   b = floor((2 (first_offset + i) + 1) * 32768 / cell_width)
// across the cell, u = c + direction * b, and u' is u folded to the nearest
// line (by the centre, not on the centre's side: centre_side +1 or -1, 0
// for every other cell). As in every cell, |u| < 65536 all along: c lies
// within a ring of 0, and direction points b's growth towards 0.
struct RampRun {
  int32_t first_offset;
  int32_t cell_width;
  // 65536 = step_quotient * cell_width + step_remainder: how b's numerator
  // grows from one pixel to the next.
  int32_t step_quotient;
  int32_t step_remainder;
  int32_t c;
  int32_t direction;  // +1 or -1
  int32_t centre_side;
};

// Pixels [from, from + count) of the run, all inside its cell
// (first_offset + from + count <= cell_width): their weights of B, 0 to 256.
using RampWeightsFunction = void (*)(const RampFrame& frame, const RampRun& run, int32_t from,
                                     int32_t count, uint16_t* weights);

// A stretch of a row blended pixel by pixel: byte k of pixel x is
// (w * b + (256 - w) * a + 128) >> 8 with w = weights[x] (0 to 256). dest
// may equal src_a; it must not overlap src_b otherwise. With `stream`, the
// whole cache lines inside the stretch take streaming stores (the caller
// issues the fence after its last row). No byte outside the stretch is read
// or written.
struct WeightedRow {
  const uint8_t* src_a;
  const uint8_t* src_b;
  uint8_t* dest;
  const uint16_t* weights;
  int32_t pixels;
  int32_t pixel_bytes;
  bool stream;
};
using WeightedRowFunction = void (*)(const WeightedRow& row);

// The references: pixel by pixel, exactly the rules above.
void RampWeights_C(const RampFrame& frame, const RampRun& run, int32_t from, int32_t count,
                   uint16_t* weights);
void WeightedRow_C(const WeightedRow& row);
// The vector tiers: 4-byte pixels in vectors, other sizes by the reference.
#if DIAMOND_HAS_X86_KERNELS
void RampWeights_SSE2(const RampFrame& frame, const RampRun& run, int32_t from, int32_t count,
                      uint16_t* weights);
void WeightedRow_SSE2(const WeightedRow& row);
void WeightedRow_SSSE3(const WeightedRow& row);
#endif
#if DIAMOND_HAS_AVX2_KERNEL
void RampWeights_AVX2(const RampFrame& frame, const RampRun& run, int32_t from, int32_t count,
                      uint16_t* weights);
void WeightedRow_AVX2(const WeightedRow& row);
#endif
#if DIAMOND_HAS_NEON_KERNEL
void RampWeights_NEON(const RampFrame& frame, const RampRun& run, int32_t from, int32_t count,
                      uint16_t* weights);
void WeightedRow_NEON(const WeightedRow& row);
#endif

// One tier's pair of soft kernels.
struct WeightedKernel {
  const char* name;
  uint32_t needs;  // CpuFeature bits
  RampWeightsFunction ramp_weights;
  WeightedRowFunction weighted_row;
};

// The soft kernels of the tier the row kernels were chosen at
// (ChosenRowKernel), so that DIAMONDFADE_DISABLE reaches them too.
const WeightedKernel& ChosenWeightedKernel();

// Every tier's soft kernels whose features are all in `features`, the
// reference first, as UsableRowKernels lists the row kernels.
size_t UsableWeightedKernels(uint32_t features, WeightedKernel* kernels, size_t capacity);

// A ramp's weights are formed this many at a time, in a buffer on the
// stack: 2 KiB, small beside any stack, large beside a call's cost, and
// many cache lines of 4-byte pixels (64 a chunk).
constexpr int32_t kWeightChunk = 1024;

// The centre of pixel `offset` of a cell `size` pixels long, in 65536ths of
// the cell: floor((2 offset + 1) * 32768 / size).
inline int32_t PixelCentreInCell(int32_t offset, int32_t size) {
  return static_cast<int32_t>((2 * int64_t{offset} + 1) * 32768 / size);
}

// The signed distance from a pixel at u to the nearest diamond line, in
// 65536ths of a ring: the cell's own line at u = 0, the next ones through
// the cell's corners at u = +-65536. The four cells around the centre have
// no line through their inner corner, which is the centre itself: on their
// inner side (`centre_side`, +1 or -1; 0 for every other cell) the cell's
// own line stays the nearest.
inline int32_t FoldToNearestLine(int32_t u, int32_t centre_side) {
  if (centre_side != 0 && (u < 0 ? -1 : 1) == centre_side) return u;
  const int32_t magnitude = u < 0 ? -u : u;
  const int32_t nearest = magnitude < 65536 - magnitude ? magnitude : 65536 - magnitude;
  return u < 0 ? -nearest : nearest;
}

}  // namespace diamond
