// Built with AVX2 code generation enabled for this file alone; it runs only
// where the CPU and the OS support AVX2 (see the kernel registries).
#include <immintrin.h>

#include <cstring>

#include "blend_row.h"
#include "copy_row.h"
#include "diamond_row.h"
#include "spans_sse2.h"

namespace {

// (f * b + (256 - f) * a + 128) >> 8 == a + ((f * (b - a) + 128) >> 8), and
// with the weight pre-scaled to f * 128 the rounding multiply
// (x * y + 2^14) >> 15 forms exactly the second term: one multiply a lane
// instead of two. f * 128 must fit a signed lane, so f <= 255.
inline __m256i BlendLanes(__m256i a16, __m256i b16, __m256i scaled_weight_b) {
  return _mm256_add_epi16(a16, _mm256_mulhrs_epi16(_mm256_sub_epi16(b16, a16), scaled_weight_b));
}

// Unpack and pack both work within 128-bit lanes, so the bytes come back in
// their own order.
inline __m256i Blend32(const uint8_t* src_a, const uint8_t* src_b, __m256i scaled_weight_b) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src_a));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src_b));
  const __m256i low =
      BlendLanes(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), scaled_weight_b);
  const __m256i high =
      BlendLanes(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), scaled_weight_b);
  return _mm256_packus_epi16(low, high);
}

// The same overlapping last block as the SSE2 kernel, 32 bytes wide. Rows
// shorter than that, and the full weight 256 (which the frame path never
// passes), go to the SSE2 code.
inline void BlendSpan(const uint8_t* src_a, const uint8_t* src_b, uint8_t* dst, size_t count,
                      int32_t weight_a, int32_t weight_b) {
  if (count < 32 || weight_b > 255) {
    sse2::BlendSpan(src_a, src_b, dst, count, weight_a, weight_b);
    return;
  }
  const __m256i scaled_weight_b = _mm256_set1_epi16(static_cast<int16_t>(weight_b * 128));
  const size_t last = count - 32;
  size_t i = 0;
  for (; i + 32 < last; i += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        Blend32(src_a + i, src_b + i, scaled_weight_b));
  }
  const __m256i final_block = Blend32(src_a + i, src_b + i, scaled_weight_b);
  const __m256i tail = Blend32(src_a + last, src_b + last, scaled_weight_b);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), final_block);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + last), tail);
}

inline void CopySpan(const uint8_t* src, uint8_t* dst, size_t count) {
  if (count < 32) {
    sse2::CopySpan(src, dst, count);
    return;
  }
  if (count >= 1024) {
    _mm256_zeroupper();  // the library's memcpy may use legacy SSE
    std::memcpy(dst, src, count);
    return;
  }
  // Loads in address order, the overlapping last block after the rest.
  const size_t last = count - 32;
  for (size_t i = 0; i < last; i += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + last),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + last)));
}

}  // namespace

void BlendRow_AVX2(const uint8_t* src_a, const uint8_t* src_b, uint8_t* dst, size_t count,
                   int32_t weight_a, int32_t weight_b) {
  BlendSpan(src_a, src_b, dst, count, weight_a, weight_b);
  _mm256_zeroupper();
}

void CopyRow_AVX2(const uint8_t* src, uint8_t* dst, size_t count) {
  CopySpan(src, dst, count);
  _mm256_zeroupper();
}

// The upper vector state is cleared once a row rather than once a run.
void DiamondRow_AVX2(const DiamondRow& row) {
  RunDiamondRow(row, BlendSpan, CopySpan);
  _mm256_zeroupper();
}
