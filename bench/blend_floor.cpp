// SPDX-License-Identifier: MIT
// Built with AVX2 code generation (bench/CMakeLists.txt); called only where
// BlendFloorRuns says the CPU has it.
#include "blend_floor.h"

#include <immintrin.h>

#include <cstddef>
#include <vector>

#include "depth_lanes_256.h"
#include "diamond/kernels.h"
#include "lanes_256.h"
#include "soft_kernels_body.h"
#include "soft_lanes_256.h"
#include "soft_row.h"

using diamond::Avx2Lanes;
using diamond::DetectCpuFeatures;
using diamond::FloatAvx2Lanes;
using diamond::kCpuAvx2;
using diamond::SampleType;
using diamond::ShortAvx2Lanes;
using diamond::StreamsFrame;
using diamond::TransitionFrames;
using diamond::WeightedLanes256;
using diamond::WeightedRow;
using diamond::WeightedRowBody;

namespace {

template <typename Lanes>
inline typename Lanes::Vec BlendAt(const uint8_t* a, const uint8_t* b, size_t at,
                                   const typename Lanes::Weights& weights) {
  return Lanes::Blend(Lanes::Load(a + at), Lanes::Load(b + at), weights);
}

inline size_t RoundUp(uintptr_t value, size_t to) {
  return (value + to - 1) / to * to;
}

inline size_t RoundDown(uintptr_t value, size_t to) {
  return value / to * to;
}

// One row of at least one block, stored as the row kernel stores it: the
// blocks aligned on the destination, the unaligned first and last blocks
// with ordinary stores over them; with kStream, streaming stores for the
// whole cache lines clear of those two blocks (a line written partly
// through the caches and partly around them costs more than either).
template <typename Lanes, bool kStream>
inline void FloorRow(const uint8_t* a, const uint8_t* b, uint8_t* dest, size_t bytes,
                     const typename Lanes::Weights& weights) {
  constexpr size_t kBlock = Lanes::kBytes;
  constexpr size_t kLine = 64;
  const uintptr_t address = reinterpret_cast<uintptr_t>(dest);
  const size_t begin = RoundUp(address, kBlock) - address;
  const size_t end = RoundDown(address + bytes, kBlock) - address;
  const bool has_head = begin != 0;
  const bool has_tail = end != bytes;
  size_t lines_begin = begin, lines_end = begin;
  if (kStream) {
    // Addresses, not offsets: the line before the row's start may begin
    // before it.
    const uintptr_t first_line = RoundUp(address + (has_head ? kBlock : 0), kLine);
    const uintptr_t last_line = RoundDown(address + (has_tail ? bytes - kBlock : bytes), kLine);
    if (first_line < last_line) {
      lines_begin = first_line - address;
      lines_end = last_line - address;
    }
  }
  size_t at = begin;
  for (; at < lines_begin && at + kBlock <= end; at += kBlock) {
    Lanes::StoreAligned(dest + at, BlendAt<Lanes>(a, b, at, weights));
  }
  for (; at + kLine <= lines_end; at += kLine) {
    Lanes::StreamAligned(dest + at, BlendAt<Lanes>(a, b, at, weights));
    Lanes::StreamAligned(dest + at + kBlock, BlendAt<Lanes>(a, b, at + kBlock, weights));
  }
  for (; at + 2 * kBlock <= end; at += 2 * kBlock) {
    Lanes::StoreAligned(dest + at, BlendAt<Lanes>(a, b, at, weights));
    Lanes::StoreAligned(dest + at + kBlock, BlendAt<Lanes>(a, b, at + kBlock, weights));
  }
  if (at + kBlock <= end) Lanes::StoreAligned(dest + at, BlendAt<Lanes>(a, b, at, weights));
  if (has_head) Lanes::Store(dest, BlendAt<Lanes>(a, b, 0, weights));
  if (has_tail) Lanes::Store(dest + bytes - kBlock, BlendAt<Lanes>(a, b, bytes - kBlock, weights));
}

template <typename Lanes, bool kStream>
void FloorRows(const TransitionFrames& frames, int32_t first_row, int32_t rows, int32_t weight_b) {
  const size_t bytes = static_cast<size_t>(frames.width) * static_cast<size_t>(frames.pixel_bytes);
  if (bytes < Lanes::kBytes) return;
  const typename Lanes::Weights weights = Lanes::MakeWeights(weight_b);
  for (int32_t y = first_row; y < first_row + rows; ++y) {
    const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * frames.stride;
    FloorRow<Lanes, kStream>(frames.src_a + offset, frames.src_b + offset, frames.dest + offset,
                             bytes, weights);
  }
  if (kStream) _mm_sfence();
  _mm256_zeroupper();
}

// The floor of each sample type: the lanes of that depth's kernels.
template <typename Lanes>
void FloorRowsOf(const TransitionFrames& frames, int32_t first_row, int32_t rows, int32_t weight_b,
                 bool stream) {
  if (stream) {
    FloorRows<Lanes, true>(frames, first_row, rows, weight_b);
  } else {
    FloorRows<Lanes, false>(frames, first_row, rows, weight_b);
  }
}

}  // namespace

bool BlendFloorRuns() {
  return (DetectCpuFeatures() & kCpuAvx2) != 0;
}

void BlendFloorRows(const TransitionFrames& frames, int32_t first_row, int32_t rows,
                    int32_t weight_b, bool stream) {
  switch (frames.sample) {
    case SampleType::kByte:
      FloorRowsOf<Avx2Lanes>(frames, first_row, rows, weight_b, stream);
      return;
    case SampleType::kShort:
      FloorRowsOf<ShortAvx2Lanes>(frames, first_row, rows, weight_b, stream);
      return;
    case SampleType::kFloat:
      FloorRowsOf<FloatAvx2Lanes>(frames, first_row, rows, weight_b, stream);
      return;
  }
}

void BlendFloor(const TransitionFrames& frames, int32_t weight_b) {
  BlendFloorRows(frames, 0, frames.height, weight_b, StreamsFrame(frames));
}

void SoftBlendFloor(const TransitionFrames& frames) {
  // Ramps up and down across the row, 0 and 256 among them.
  static std::vector<uint16_t> weights;
  if (weights.size() != static_cast<size_t>(frames.width)) {
    weights.resize(static_cast<size_t>(frames.width));
    for (size_t x = 0; x < weights.size(); ++x) {
      const size_t phase = x % 514;
      weights[x] = static_cast<uint16_t>(phase <= 256 ? phase : 513 - phase);
    }
  }
  WeightedRow row{};
  row.weights = weights.data();
  row.pixels = frames.width;
  row.pixel_bytes = frames.pixel_bytes;
  row.stream = StreamsFrame(frames);
  for (int32_t y = 0; y < frames.height; ++y) {
    const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * frames.stride;
    row.src_a = frames.src_a + offset;
    row.src_b = frames.src_b + offset;
    row.dest = frames.dest + offset;
    WeightedRowBody<WeightedLanes256>(row);
  }
  if (row.stream) _mm_sfence();
  _mm256_zeroupper();
}
