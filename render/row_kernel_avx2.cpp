// The AVX2 row kernel: 32 bytes a block, the blend as one rounding multiply.
// Built with AVX2 code generation for this file alone; it runs only where the
// CPU and the OS support AVX2 (see the kernel table).
#include <immintrin.h>

#include "diamond_row.h"
#include "one_pass_row.h"

namespace {

struct Avx2Lanes {
  using Vec = __m256i;
  static constexpr size_t kBytes = 32;

  // The same rounding multiply as the SSSE3 kernel; see there.
  struct Weights {
    __m256i scaled_b;
  };
  static Weights MakeWeights(int32_t weight_b) {
    return Weights{_mm256_set1_epi16(static_cast<int16_t>(weight_b * 128))};
  }
  static __m256i BlendHalf(__m256i a16, __m256i b16, const Weights& w) {
    return _mm256_add_epi16(a16, _mm256_mulhrs_epi16(_mm256_sub_epi16(b16, a16), w.scaled_b));
  }
  // Unpack and pack both work within 128-bit lanes, so the bytes come back in
  // their own order.
  static Vec Blend(Vec a, Vec b, const Weights& w) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i low = BlendHalf(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), w);
    const __m256i high = BlendHalf(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), w);
    return _mm256_packus_epi16(low, high);
  }

  static Vec Load(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static void Store(uint8_t* p, Vec v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
  static void StoreAligned(uint8_t* p, Vec v, bool stream) {
    if (stream) {
      _mm256_stream_si256(reinterpret_cast<__m256i*>(p), v);
    } else {
      _mm256_store_si256(reinterpret_cast<__m256i*>(p), v);
    }
  }

  static Vec AllLanes() { return _mm256_set1_epi8(-1); }
  static Vec NoLanes() { return _mm256_setzero_si256(); }
  // Lanes `first` (1 to 31) and up.
  static Vec LanesFrom(size_t first) {
    const __m256i lane =
        _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                         21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    return _mm256_cmpgt_epi8(lane, _mm256_set1_epi8(static_cast<char>(first - 1)));
  }
  static Vec Toggle(Vec mask, Vec lanes) { return _mm256_xor_si256(mask, lanes); }
  static Vec Select(Vec mask, Vec if_set, Vec if_clear) {
    return _mm256_blendv_epi8(if_clear, if_set, mask);
  }
};

}  // namespace

// The upper vector state is cleared once a row, before the caller's code,
// which may use legacy SSE.
void DiamondRow_AVX2(const DiamondRow& row) {
  RunOnePassRow<Avx2Lanes>(row);
  _mm256_zeroupper();
}
