// Built with AVX2 code generation enabled for this file alone; it runs only
// where the CPU and the OS support AVX2 (see ChosenBlendRow).
#include <immintrin.h>

#include "blend_row.h"

namespace {

inline __m256i BlendLanes(__m256i a16, __m256i b16, __m256i weight_a, __m256i weight_b) {
  const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(b16, weight_b),
                                                        _mm256_mullo_epi16(a16, weight_a)),
                                       _mm256_set1_epi16(128));
  return _mm256_srli_epi16(sum, 8);
}

}  // namespace

void BlendRow_AVX2(const uint8_t* src_a, const uint8_t* src_b, uint8_t* dst, size_t count,
                   int32_t weight_a, int32_t weight_b) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i wa = _mm256_set1_epi16(static_cast<int16_t>(weight_a));
  const __m256i wb = _mm256_set1_epi16(static_cast<int16_t>(weight_b));
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src_a + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src_b + i));
    // Unpack and pack both work within 128-bit lanes, so bytes come back in
    // their own order.
    const __m256i low =
        BlendLanes(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), wa, wb);
    const __m256i high =
        BlendLanes(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), wa, wb);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(low, high));
  }
  _mm256_zeroupper();
  BlendRow_SSE2(src_a + i, src_b + i, dst + i, count - i, weight_a, weight_b);
}
