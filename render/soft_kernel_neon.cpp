// SPDX-License-Identifier: MIT
// The NEON soft kernels (AArch64): the ramp's weights four at a time, and
// four 4-byte pixels a block blended in 16-bit lanes with one rounding
// narrow. Every AArch64 CPU has NEON, so this needs no code generation flag.
#include <arm_neon.h>

#include "soft_kernels_body.h"
#include "soft_row.h"

namespace diamond {

namespace {

struct RampLanesNeon {
  using VecI = int32x4_t;
  using VecF = float32x4_t;
  static constexpr int32_t kLanes = 4;
  static VecI SetI(int32_t v) { return vdupq_n_s32(v); }
  static VecF SetF(float v) { return vdupq_n_f32(v); }
  static VecI LoadI(const int32_t* p) { return vld1q_s32(p); }
  static VecF AsF(VecI v) { return vreinterpretq_f32_s32(v); }
  static VecI AsI(VecF v) { return vreinterpretq_s32_f32(v); }
  static VecI AddI(VecI x, VecI y) { return vaddq_s32(x, y); }
  static VecI SubI(VecI x, VecI y) { return vsubq_s32(x, y); }
  static VecI XorI(VecI x, VecI y) { return veorq_s32(x, y); }
  static VecI AndI(VecI x, VecI y) { return vandq_s32(x, y); }
  static VecI LessThanZeroI(VecI x) { return vreinterpretq_s32_u32(vcltzq_s32(x)); }
  static VecF ToFloat(VecI x) { return vcvtq_f32_s32(x); }
  static VecI TruncateToInt(VecF x) { return vcvtq_s32_f32(x); }
  static VecF AndF(VecF x, VecF y) { return AsF(vandq_s32(AsI(x), AsI(y))); }
  static VecF OrF(VecF x, VecF y) { return AsF(vorrq_s32(AsI(x), AsI(y))); }
  static VecF XorF(VecF x, VecF y) { return AsF(veorq_s32(AsI(x), AsI(y))); }
  static VecF AndNotF(VecF mask, VecF x) { return AsF(vbicq_s32(AsI(x), AsI(mask))); }
  static VecF MinF(VecF x, VecF y) { return vminq_f32(x, y); }
  static VecF MaxF(VecF x, VecF y) { return vmaxq_f32(x, y); }
  static VecF AddF(VecF x, VecF y) { return vaddq_f32(x, y); }
  static VecF SubF(VecF x, VecF y) { return vsubq_f32(x, y); }
  static VecF MulF(VecF x, VecF y) { return vmulq_f32(x, y); }
  static VecF DivF(VecF x, VecF y) { return vdivq_f32(x, y); }
  static VecF LessF(VecF x, VecF y) { return vreinterpretq_f32_u32(vcltq_f32(x, y)); }
  static void StoreWeights(uint16_t* p, VecI w) { vst1_u16(p, vreinterpret_u16_s16(vmovn_s32(w))); }
};

struct WeightedLanesNeon {
  using Vec = uint8x16_t;
  static constexpr size_t kBytes = 16;
  static Vec Load(const uint8_t* p) { return vld1q_u8(p); }
  static void Store(uint8_t* p, Vec v) { vst1q_u8(p, v); }
  static void StoreAligned(uint8_t* p, Vec v) { vst1q_u8(p, v); }
  // No non-temporal store of one register; ordinary stores give the same
  // bytes, as in the plain NEON kernel.
  static void StreamAligned(uint8_t* p, Vec v) { vst1q_u8(p, v); }

  // w * b + (256 - w) * a is at most 256 * 255 in a 16-bit lane, and the
  // rounding narrow adds 128 before its shift by 8 without overflow.
  static uint8x8_t BlendHalf(uint8x8_t a, uint8x8_t b, uint16x8_t w) {
    const uint16x8_t sum =
        vmlaq_u16(vmulq_u16(vmovl_u8(b), w), vmovl_u8(a), vsubq_u16(vdupq_n_u16(256), w));
    return vrshrn_n_u16(sum, 8);
  }
  static Vec BlendPixels(Vec a, Vec b, const uint16_t* weights) {
    const uint16x4_t four = vld1_u16(weights);
    const uint16x4x2_t pairs = vzip_u16(four, four);  // w0 w0 w1 w1 | w2 w2 w3 w3
    const uint16x4x2_t first = vzip_u16(pairs.val[0], pairs.val[0]);
    const uint16x4x2_t second = vzip_u16(pairs.val[1], pairs.val[1]);
    const uint16x8_t first_two = vcombine_u16(first.val[0], first.val[1]);
    const uint16x8_t last_two = vcombine_u16(second.val[0], second.val[1]);
    return vcombine_u8(BlendHalf(vget_low_u8(a), vget_low_u8(b), first_two),
                       BlendHalf(vget_high_u8(a), vget_high_u8(b), last_two));
  }
};

}  // namespace

void RampWeights_NEON(const RampFrame& frame, const RampRun& run, int32_t from, int32_t count,
                      uint16_t* weights) {
  RampWeightsBody<RampLanesNeon>(frame, run, from, count, weights);
}

void WeightedRow_NEON(const WeightedRow& row) {
  WeightedRowBody<WeightedLanesNeon>(row);
}

}  // namespace diamond
