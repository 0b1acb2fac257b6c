// SPDX-License-Identifier: MIT
#pragma once

// The 16-byte soft lanes, all SSE2: the ramp's four weights at a time, and
// four 4-byte pixels blended in 16-bit lanes. The SSE2 and SSSE3 tiers
// differ only in how a pixel's weight is spread over its bytes. Each tier's
// file builds them for its own instruction set; the anonymous namespace
// keeps each copy in its own file.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "lanes_128.h"

namespace diamond {

namespace {

struct RampLanes128 {
  using VecI = __m128i;
  using VecF = __m128;
  static constexpr int32_t kLanes = 4;
  static VecI SetI(int32_t v) { return _mm_set1_epi32(v); }
  static VecF SetF(float v) { return _mm_set1_ps(v); }
  static VecI LoadI(const int32_t* p) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(p));
  }
  static VecF AsF(VecI v) { return _mm_castsi128_ps(v); }
  static VecI AddI(VecI x, VecI y) { return _mm_add_epi32(x, y); }
  static VecI SubI(VecI x, VecI y) { return _mm_sub_epi32(x, y); }
  static VecI XorI(VecI x, VecI y) { return _mm_xor_si128(x, y); }
  static VecI AndI(VecI x, VecI y) { return _mm_and_si128(x, y); }
  static VecI LessThanZeroI(VecI x) { return _mm_cmplt_epi32(x, _mm_setzero_si128()); }
  static VecF ToFloat(VecI x) { return _mm_cvtepi32_ps(x); }
  static VecI TruncateToInt(VecF x) { return _mm_cvttps_epi32(x); }
  static VecF AndF(VecF x, VecF y) { return _mm_and_ps(x, y); }
  static VecF OrF(VecF x, VecF y) { return _mm_or_ps(x, y); }
  static VecF XorF(VecF x, VecF y) { return _mm_xor_ps(x, y); }
  static VecF AndNotF(VecF mask, VecF x) { return _mm_andnot_ps(mask, x); }
  static VecF MinF(VecF x, VecF y) { return _mm_min_ps(x, y); }
  static VecF MaxF(VecF x, VecF y) { return _mm_max_ps(x, y); }
  static VecF AddF(VecF x, VecF y) { return _mm_add_ps(x, y); }
  static VecF SubF(VecF x, VecF y) { return _mm_sub_ps(x, y); }
  static VecF MulF(VecF x, VecF y) { return _mm_mul_ps(x, y); }
  static VecF DivF(VecF x, VecF y) { return _mm_div_ps(x, y); }
  static VecF LessF(VecF x, VecF y) { return _mm_cmplt_ps(x, y); }
  // Four weights (0 to 256) as four 16-bit values.
  static void StoreWeights(uint16_t* p, VecI w) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packs_epi32(w, w));
  }
};

// Four 4-byte pixels: w * b + (256 - w) * a + 128 is at most
// 256 * 255 + 128, so it fits an unsigned 16-bit lane exactly, and the
// shift and the pack give the reference's bytes. Spread supplies each
// pixel's weight over its four bytes, as two vectors of eight.
template <typename Spread>
struct WeightedLanes128 : Lanes128 {
  static __m128i BlendHalf(__m128i a16, __m128i b16, __m128i w) {
    const __m128i sum =
        _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(b16, w),
                                    _mm_mullo_epi16(a16, _mm_sub_epi16(_mm_set1_epi16(256), w))),
                      _mm_set1_epi16(128));
    return _mm_srli_epi16(sum, 8);
  }
  static Vec BlendPixels(Vec a, Vec b, const uint16_t* weights) {
    const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights));
    const __m128i zero = _mm_setzero_si128();
    const __m128i low =
        BlendHalf(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), Spread::FirstTwo(four));
    const __m128i high =
        BlendHalf(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), Spread::LastTwo(four));
    return _mm_packus_epi16(low, high);
  }
};

}  // namespace

}  // namespace diamond
