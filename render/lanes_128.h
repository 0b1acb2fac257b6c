// SPDX-License-Identifier: MIT
#pragma once

// What the 16-byte kernels (SSE2, SSSE3) share besides their blend: loads,
// stores and lane masks, all SSE2. Each kernel's file builds it for its own
// instruction set; the anonymous namespace keeps each copy in its own file.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace diamond {

namespace {

struct Lanes128 {
  using Vec = __m128i;
  static constexpr size_t kBytes = 16;

  static Vec Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store(uint8_t* p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static void StoreAligned(uint8_t* p, Vec v) { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }
  static void StreamAligned(uint8_t* p, Vec v) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
  }

  static Vec AllLanes() { return _mm_set1_epi8(-1); }
  static Vec NoLanes() { return _mm_setzero_si128(); }
  static Vec Toggle(Vec mask, Vec lanes) { return _mm_xor_si128(mask, lanes); }
  static Vec Select(Vec mask, Vec if_set, Vec if_clear) {
    return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
  }
};

}  // namespace

}  // namespace diamond
