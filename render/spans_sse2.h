#pragma once

// The SSE2 blend and copy of one span, inline so that the SSE2 row kernels and
// the short spans of the AVX2 kernels share one definition. Included only by
// files built for x86 with SSE2 (or more) enabled. Internal to each file that
// includes it: the AVX2 file compiles this code with AVX2 enabled, and the
// linker must never hand that copy to the SSE2 kernels.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blend_row.h"

namespace sse2 {
namespace {

// Widened to 16-bit lanes the weighted sum is at most 256 * 255 + 128 = 65408,
// so it fits an unsigned lane exactly.
inline __m128i BlendLanes(__m128i a16, __m128i b16, __m128i weight_a, __m128i weight_b) {
  const __m128i sum =
      _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(b16, weight_b), _mm_mullo_epi16(a16, weight_a)),
                    _mm_set1_epi16(128));
  return _mm_srli_epi16(sum, 8);
}

struct Weights {
  __m128i a, b;
};

inline __m128i Blend16(const uint8_t* src_a, const uint8_t* src_b, const Weights& w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src_a));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src_b));
  const __m128i low = BlendLanes(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), w.a, w.b);
  const __m128i high = BlendLanes(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), w.a, w.b);
  return _mm_packus_epi16(low, high);
}

// 8 bytes in the low half of the result.
inline __m128i Blend8(const uint8_t* src_a, const uint8_t* src_b, const Weights& w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src_a));
  const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src_b));
  const __m128i low = BlendLanes(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), w.a, w.b);
  return _mm_packus_epi16(low, low);
}

inline __m128i Load4(const uint8_t* p) {
  int32_t word;
  std::memcpy(&word, p, 4);
  return _mm_cvtsi32_si128(word);
}

inline void Store4(uint8_t* p, __m128i value) {
  const int32_t word = _mm_cvtsi128_si32(value);
  std::memcpy(p, &word, 4);
}

inline __m128i Blend4(const uint8_t* src_a, const uint8_t* src_b, const Weights& w) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i low = BlendLanes(_mm_unpacklo_epi8(Load4(src_a), zero),
                                 _mm_unpacklo_epi8(Load4(src_b), zero), w.a, w.b);
  return _mm_packus_epi16(low, low);
}

// Rows are rarely a multiple of 16 bytes, so the last block overlaps the one
// before it instead of falling back to bytes. The two are loaded together
// before either is stored, which keeps the kernel exact when the destination
// is source A (the overlapping bytes get the same values twice) and keeps the
// loads in address order, which the memory prefetchers rely on. Short rows
// use two overlapping 8- or 4-byte blocks the same way.
inline void BlendSpan(const uint8_t* src_a, const uint8_t* src_b, uint8_t* dst, size_t count,
                      int32_t weight_a, int32_t weight_b) {
  const Weights w{_mm_set1_epi16(static_cast<int16_t>(weight_a)),
                  _mm_set1_epi16(static_cast<int16_t>(weight_b))};
  if (count >= 16) {
    const size_t last = count - 16;
    size_t i = 0;
    for (; i + 16 < last; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Blend16(src_a + i, src_b + i, w));
    }
    const __m128i final_block = Blend16(src_a + i, src_b + i, w);
    const __m128i tail = Blend16(src_a + last, src_b + last, w);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), final_block);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + last), tail);
  } else if (count >= 8) {
    const size_t last = count - 8;
    const __m128i head = Blend8(src_a, src_b, w);
    const __m128i tail = Blend8(src_a + last, src_b + last, w);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), head);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + last), tail);
  } else if (count >= 4) {
    const size_t last = count - 4;
    const __m128i head = Blend4(src_a, src_b, w);
    const __m128i tail = Blend4(src_a + last, src_b + last, w);
    Store4(dst, head);
    Store4(dst + last, tail);
  } else {
    BlendRow_C(src_a, src_b, dst, count, weight_a, weight_b);
  }
}

// Long rows go to memcpy, which is at its best there; short ones use two
// overlapping blocks of the largest size that fits.
inline void CopySpan(const uint8_t* src, uint8_t* dst, size_t count) {
  if (count >= 256) {
    std::memcpy(dst, src, count);
  } else if (count >= 16) {
    // Loads in address order, the overlapping last block after the rest.
    const size_t last = count - 16;
    for (size_t i = 0; i < last; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + last),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + last)));
  } else if (count >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, src, 8);
    std::memcpy(&tail, src + count - 8, 8);
    std::memcpy(dst, &head, 8);
    std::memcpy(dst + count - 8, &tail, 8);
  } else if (count >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, src, 4);
    std::memcpy(&tail, src + count - 4, 4);
    std::memcpy(dst, &head, 4);
    std::memcpy(dst + count - 4, &tail, 4);
  } else {
    for (size_t i = 0; i < count; ++i) dst[i] = src[i];
  }
}

}  // namespace
}  // namespace sse2
