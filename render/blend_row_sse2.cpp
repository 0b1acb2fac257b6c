#include <emmintrin.h>

#include "blend_row.h"

namespace {

// 8 bytes of each source widened to 16-bit lanes; the weighted sum is at most
// 256 * 255 + 128 = 65408 and fits an unsigned lane exactly.
inline __m128i BlendLanes(__m128i a16, __m128i b16, __m128i weight_a, __m128i weight_b) {
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(b16, weight_b),
                                                  _mm_mullo_epi16(a16, weight_a)),
                                    _mm_set1_epi16(128));
  return _mm_srli_epi16(sum, 8);
}

}  // namespace

void BlendRow_SSE2(const uint8_t* src_a, const uint8_t* src_b, uint8_t* dst, size_t count,
                   int32_t weight_a, int32_t weight_b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i wa = _mm_set1_epi16(static_cast<int16_t>(weight_a));
  const __m128i wb = _mm_set1_epi16(static_cast<int16_t>(weight_b));
  size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src_a + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src_b + i));
    const __m128i low = BlendLanes(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), wa, wb);
    const __m128i high = BlendLanes(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), wa, wb);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(low, high));
  }
  // The tail goes byte by byte: a wider load would read past the row.
  BlendRow_C(src_a + i, src_b + i, dst + i, count - i, weight_a, weight_b);
}
