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

// A block of the floor: A and B blended, or with kCopy A copied while B is
// read as well (a hint to fetch it), as the renderer's streamed copying
// runs read the source they skip.
template <typename Lanes, bool kCopy = false>
inline typename Lanes::Vec BlendAt(const uint8_t* a, const uint8_t* b, size_t at,
                                   const typename Lanes::Weights& weights) {
  if (kCopy) {
    _mm_prefetch(reinterpret_cast<const char*>(b + at), _MM_HINT_T0);
    return Lanes::Load(a + at);
  }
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
template <typename Lanes, bool kStream, bool kCopy = false>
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
    Lanes::StoreAligned(dest + at, BlendAt<Lanes, kCopy>(a, b, at, weights));
  }
  for (; at + kLine <= lines_end; at += kLine) {
    Lanes::StreamAligned(dest + at, BlendAt<Lanes, kCopy>(a, b, at, weights));
    Lanes::StreamAligned(dest + at + kBlock, BlendAt<Lanes, kCopy>(a, b, at + kBlock, weights));
  }
  for (; at + 2 * kBlock <= end; at += 2 * kBlock) {
    Lanes::StoreAligned(dest + at, BlendAt<Lanes, kCopy>(a, b, at, weights));
    Lanes::StoreAligned(dest + at + kBlock, BlendAt<Lanes, kCopy>(a, b, at + kBlock, weights));
  }
  if (at + kBlock <= end) Lanes::StoreAligned(dest + at, BlendAt<Lanes, kCopy>(a, b, at, weights));
  if (has_head) Lanes::Store(dest, BlendAt<Lanes, kCopy>(a, b, 0, weights));
  if (has_tail)
    Lanes::Store(dest + bytes - kBlock, BlendAt<Lanes, kCopy>(a, b, bytes - kBlock, weights));
}

// The bytes of a row the floor blends: all of them at 8 bits, whose blend
// costs no more than a copy; for wider samples, whose blend costs more,
// the first half of the row's pixels, as an in-between frame blends one
// side of every cell (half of it) and copies the other, so that the
// product cannot beat its floor by copying. Both parts at least a block.
template <typename Lanes>
size_t BlendedBytesOfRow(const TransitionFrames& frames, size_t bytes) {
  if (frames.sample == SampleType::kByte) return bytes;
  const size_t half =
      static_cast<size_t>(frames.width / 2) * static_cast<size_t>(frames.pixel_bytes);
  return half < Lanes::kBytes || bytes - half < Lanes::kBytes ? bytes : half;
}

template <typename Lanes, bool kStream>
void FloorRows(const TransitionFrames& frames, int32_t first_row, int32_t rows, int32_t weight_b) {
  const size_t bytes = static_cast<size_t>(frames.width) * static_cast<size_t>(frames.pixel_bytes);
  if (bytes < Lanes::kBytes) return;
  const typename Lanes::Weights weights = Lanes::MakeWeights(weight_b);
  const size_t blended = BlendedBytesOfRow<Lanes>(frames, bytes);
  for (int32_t y = first_row; y < first_row + rows; ++y) {
    const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * frames.stride;
    const uint8_t* a = frames.src_a + offset;
    const uint8_t* b = frames.src_b + offset;
    uint8_t* dest = frames.dest + offset;
    FloorRow<Lanes, kStream>(a, b, dest, blended, weights);
    if (blended < bytes) {
      FloorRow<Lanes, kStream, true>(a + blended, b + blended, dest + blended, bytes - blended,
                                     weights);
    }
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
