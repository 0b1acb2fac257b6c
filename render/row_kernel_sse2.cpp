// The SSE2 row kernel: 16 bytes a block, the blend as two 16-bit multiplies.
#include <emmintrin.h>

#include "diamond_row.h"
#include "one_pass_row.h"

namespace {

struct Sse2Lanes {
  using Vec = __m128i;
  static constexpr size_t kBytes = 16;

  struct Weights {
    __m128i a, b;
  };
  static Weights MakeWeights(int32_t weight_b) {
    return Weights{_mm_set1_epi16(static_cast<int16_t>(256 - weight_b)),
                   _mm_set1_epi16(static_cast<int16_t>(weight_b))};
  }

  // Widened to 16-bit lanes the weighted sum is at most 256 * 255 + 128 =
  // 65408, so it fits an unsigned lane exactly.
  static __m128i BlendHalf(__m128i a16, __m128i b16, const Weights& w) {
    const __m128i sum = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(b16, w.b), _mm_mullo_epi16(a16, w.a)), _mm_set1_epi16(128));
    return _mm_srli_epi16(sum, 8);
  }
  static Vec Blend(Vec a, Vec b, const Weights& w) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = BlendHalf(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), w);
    const __m128i high = BlendHalf(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), w);
    return _mm_packus_epi16(low, high);
  }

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

void DiamondRow_SSE2(const DiamondRow& row) {
  RunOnePassRow<Sse2Lanes>(row);
}
