// SPDX-License-Identifier: MIT
// Built with AVX2 code generation (bench/CMakeLists.txt); called only where
// BlendFloorRuns says the CPU has it.
#include "soft_floor.h"

#include <immintrin.h>

#include <cstddef>
#include <vector>

using diamond::StreamsFrame;
using diamond::TransitionFrames;

namespace {

constexpr size_t kHalf = 16;  // bytes widened to 16-bit lanes at a time

// The weights of B of one row, a 16-bit weight for each byte: made once a
// frame size, outside the timed work's inner loop (as a kernel forms its
// weights in registers, this reads them from the caches).
std::vector<uint16_t> ByteWeights(int32_t width, int32_t pixel_bytes) {
  std::vector<uint16_t> weights(static_cast<size_t>(width) * pixel_bytes);
  for (int32_t x = 0; x < width; ++x) {
    for (int32_t c = 0; c < pixel_bytes; ++c) {
      weights[static_cast<size_t>(x) * pixel_bytes + c] =
          static_cast<uint16_t>(SoftFloorWeight(x, width));
    }
  }
  return weights;
}

// Sixteen bytes blended by their own weights.
inline __m256i WeighedHalf(const uint8_t* a, const uint8_t* b, const uint16_t* weights) {
  const __m256i wb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights));
  const __m256i wa = _mm256_sub_epi16(_mm256_set1_epi16(256), wb);
  const __m256i va = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)));
  const __m256i vb = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b)));
  const __m256i sum =
      _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(va, wa), _mm256_mullo_epi16(vb, wb)),
                       _mm256_set1_epi16(128));
  return _mm256_srli_epi16(sum, 8);
}

// Thirty-two bytes: two halves packed back into bytes in order.
inline __m256i WeighedBlock(const uint8_t* a, const uint8_t* b, const uint16_t* weights) {
  const __m256i low = WeighedHalf(a, b, weights);
  const __m256i high = WeighedHalf(a + kHalf, b + kHalf, weights + kHalf);
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
}

// One row: 32-byte blocks (streamed, or stored through the caches), then
// 16 bytes at a time, the last 16 ending at the row's end (over bytes
// already written, with the same values).
template <bool kStream>
void SoftRow(const uint8_t* a, const uint8_t* b, uint8_t* dest, size_t bytes,
             const uint16_t* weights) {
  size_t at = 0;
  for (; at + 2 * kHalf <= bytes; at += 2 * kHalf) {
    const __m256i value = WeighedBlock(a + at, b + at, weights + at);
    if (kStream) {
      _mm256_stream_si256(reinterpret_cast<__m256i*>(dest + at), value);
    } else {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + at), value);
    }
  }
  for (; at < bytes; at += kHalf) {
    // The last 16 end at the row's end.
    const size_t from = at + kHalf <= bytes ? at : bytes - kHalf;
    const __m256i half = WeighedHalf(a + from, b + from, weights + from);
    const __m128i packed =
        _mm_packus_epi16(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + from), packed);
  }
}

}  // namespace

int32_t SoftFloorWeight(int32_t column, int32_t width) {
  return width <= 1 ? 128 : static_cast<int32_t>(int64_t{column} * 256 / (width - 1));
}

void SoftBlendFloor(const TransitionFrames& frames) {
  const size_t bytes = static_cast<size_t>(frames.width) * static_cast<size_t>(frames.pixel_bytes);
  if (bytes < kHalf) return;
  static thread_local std::vector<uint16_t> weights;
  static thread_local int32_t weights_width = -1, weights_pixel = -1;
  if (weights_width != frames.width || weights_pixel != frames.pixel_bytes) {
    weights = ByteWeights(frames.width, frames.pixel_bytes);
    weights_width = frames.width;
    weights_pixel = frames.pixel_bytes;
  }
  // Streaming stores want 32-byte aligned addresses: the streamed path
  // takes rows whose every block is aligned, which the benchmarks' frames
  // are; any other frame is stored through the caches.
  const bool aligned =
      reinterpret_cast<uintptr_t>(frames.dest) % 32 == 0 && frames.stride % 32 == 0;
  const bool stream = StreamsFrame(frames) && aligned;
  for (int32_t y = 0; y < frames.height; ++y) {
    const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * frames.stride;
    if (stream) {
      SoftRow<true>(frames.src_a + offset, frames.src_b + offset, frames.dest + offset, bytes,
                    weights.data());
    } else {
      SoftRow<false>(frames.src_a + offset, frames.src_b + offset, frames.dest + offset, bytes,
                     weights.data());
    }
  }
  if (stream) _mm_sfence();
  _mm256_zeroupper();
}
