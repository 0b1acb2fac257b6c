// SPDX-License-Identifier: MIT
#pragma once

// The AVX2 lanes: 32 bytes a block, the blend as one multiply-add. The row
// kernel builds on them, and so does the benchmarks' floor, which must blend
// with exactly the kernel's arithmetic. Include only in files built with
// AVX2 code generation; the anonymous namespace keeps each copy in its own
// file.

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace diamond {

namespace {

struct Avx2Lanes {
  using Vec = __m256i;
  static constexpr size_t kBytes = 32;

  // The same multiply-add as the SSSE3 kernel; see there. Unpack and pack
  // both work within 128-bit lanes, so the bytes come back in their own
  // order.
  struct Weights {
    __m256i pair;
  };
  static Weights MakeWeights(int32_t weight_b) {
    return Weights{_mm256_set1_epi16(static_cast<int16_t>((weight_b << 8) | (256 - weight_b)))};
  }
  static Vec Blend(Vec a, Vec b, const Weights& w) {
    const __m256i bias = _mm256_set1_epi8(-128);
    const __m256i round = _mm256_set1_epi16(128);
    const __m256i signed_a = _mm256_xor_si256(a, bias);
    const __m256i signed_b = _mm256_xor_si256(b, bias);
    const __m256i low = _mm256_mulhrs_epi16(
        _mm256_maddubs_epi16(w.pair, _mm256_unpacklo_epi8(signed_a, signed_b)), round);
    const __m256i high = _mm256_mulhrs_epi16(
        _mm256_maddubs_epi16(w.pair, _mm256_unpackhi_epi8(signed_a, signed_b)), round);
    return _mm256_xor_si256(_mm256_packs_epi16(low, high), bias);
  }

  static Vec Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static void Store(uint8_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static void StoreAligned(uint8_t* p, Vec v) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
  }
  static void StreamAligned(uint8_t* p, Vec v) {
    _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
  }

  static Vec AllLanes() { return _mm256_set1_epi8(-1); }
  static Vec NoLanes() { return _mm256_setzero_si256(); }
  static Vec Toggle(Vec mask, Vec lanes) { return _mm256_xor_si256(mask, lanes); }
  static Vec Select(Vec mask, Vec if_set, Vec if_clear) {
    return _mm256_blendv_epi8(if_clear, if_set, mask);
  }
};

}  // namespace

}  // namespace diamond
