// SPDX-License-Identifier: MIT
// Built with AVX2 code generation (bench/CMakeLists.txt); called only where
// BlendFloorRuns says the CPU has it.
#include "blend_floor.h"

#include <immintrin.h>

#include <cstddef>

#include "cpu_features.h"
#include "lanes_256.h"

namespace {

using Lanes = Avx2Lanes;
constexpr size_t kBlock = Lanes::kBytes;

inline Lanes::Vec BlendAt(const uint8_t* a, const uint8_t* b, size_t at,
                          const Lanes::Weights& weights) {
  return Lanes::Blend(Lanes::Load(a + at), Lanes::Load(b + at), weights);
}

// One row of at least one block: the unaligned first and last blocks with
// ordinary stores (they may overlap the aligned ones, as the kernel's do),
// the aligned blocks between two at a time, a cache line each.
template <bool kStream>
inline void FloorRow(const uint8_t* a, const uint8_t* b, uint8_t* dest, size_t bytes,
                     const Lanes::Weights& weights) {
  const size_t misalign = reinterpret_cast<uintptr_t>(dest) % kBlock;
  size_t at = misalign == 0 ? 0 : kBlock - misalign;
  if (at != 0) Lanes::Store(dest, BlendAt(a, b, 0, weights));
  for (; at + 2 * kBlock <= bytes; at += 2 * kBlock) {
    const Lanes::Vec first = BlendAt(a, b, at, weights);
    const Lanes::Vec second = BlendAt(a, b, at + kBlock, weights);
    if (kStream) {
      Lanes::StreamAligned(dest + at, first);
      Lanes::StreamAligned(dest + at + kBlock, second);
    } else {
      Lanes::StoreAligned(dest + at, first);
      Lanes::StoreAligned(dest + at + kBlock, second);
    }
  }
  if (at + kBlock <= bytes) {
    Lanes::StoreAligned(dest + at, BlendAt(a, b, at, weights));
    at += kBlock;
  }
  if (at < bytes) Lanes::Store(dest + bytes - kBlock, BlendAt(a, b, bytes - kBlock, weights));
}

template <bool kStream>
void FloorRows(const TransitionFrames& frames, int32_t first_row, int32_t rows, int32_t weight_b) {
  const size_t bytes = static_cast<size_t>(frames.width) * static_cast<size_t>(frames.pixel_bytes);
  if (bytes < kBlock) return;
  const Lanes::Weights weights = Lanes::MakeWeights(weight_b);
  for (int32_t y = first_row; y < first_row + rows; ++y) {
    const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * frames.stride;
    FloorRow<kStream>(frames.src_a + offset, frames.src_b + offset, frames.dest + offset, bytes,
                      weights);
  }
  if (kStream) _mm_sfence();
  _mm256_zeroupper();
}

}  // namespace

bool BlendFloorRuns() {
  return (DetectCpuFeatures() & kCpuAvx2) != 0;
}

void BlendFloorRows(const TransitionFrames& frames, int32_t first_row, int32_t rows,
                    int32_t weight_b, bool stream) {
  if (stream) {
    FloorRows<true>(frames, first_row, rows, weight_b);
  } else {
    FloorRows<false>(frames, first_row, rows, weight_b);
  }
}

void BlendFloor(const TransitionFrames& frames, int32_t weight_b) {
  BlendFloorRows(frames, 0, frames.height, weight_b, StreamsFrame(frames));
}
