// SPDX-License-Identifier: MIT
// The NEON kernels of the wider samples (AArch64): 16 bytes a block, eight
// 16-bit samples as widening multiplies and one rounding narrow, four
// floats as double multiplies.
#include <arm_neon.h>

#include "depth_one_pass.h"
#include "depth_row.h"

namespace diamond {

namespace {

struct NeonByteLanes {
  using Vec = uint8x16_t;
  static constexpr size_t kBytes = 16;
  static Vec Load(const uint8_t* p) { return vld1q_u8(p); }
  static void Store(uint8_t* p, Vec v) { vst1q_u8(p, v); }
  static void StoreAligned(uint8_t* p, Vec v) { vst1q_u8(p, v); }
  // NEON has no non-temporal store of one register; ordinary stores give
  // the same bytes.
  static void StreamAligned(uint8_t* p, Vec v) { vst1q_u8(p, v); }
  static Vec AllLanes() { return vdupq_n_u8(0xFF); }
  static Vec NoLanes() { return vdupq_n_u8(0); }
  static Vec Toggle(Vec mask, Vec lanes) { return veorq_u8(mask, lanes); }
  static Vec Select(Vec mask, Vec if_set, Vec if_clear) { return vbslq_u8(mask, if_set, if_clear); }
};

struct ShortNeonLanes : NeonByteLanes {
  static constexpr size_t kSampleBytes = 2;
  struct Weights {
    uint16x4_t a, b;
  };
  static Weights MakeWeights(int32_t weight_b) {
    return Weights{vdup_n_u16(static_cast<uint16_t>(256 - weight_b)),
                   vdup_n_u16(static_cast<uint16_t>(weight_b))};
  }
  // w * b + (256 - w) * a is at most 65535 * 256 in a 32-bit lane, and the
  // rounding narrow is exactly (sum + 128) >> 8.
  static Vec Blend(Vec a, Vec b, const Weights& w) {
    const uint16x8_t a16 = vreinterpretq_u16_u8(a);
    const uint16x8_t b16 = vreinterpretq_u16_u8(b);
    const uint32x4_t low = vmlal_u16(vmull_u16(vget_low_u16(b16), w.b), vget_low_u16(a16), w.a);
    const uint32x4_t high = vmlal_u16(vmull_u16(vget_high_u16(b16), w.b), vget_high_u16(a16), w.a);
    return vreinterpretq_u8_u16(vcombine_u16(vrshrn_n_u32(low, 8), vrshrn_n_u32(high, 8)));
  }
};

struct FloatNeonLanes : NeonByteLanes {
  static constexpr size_t kSampleBytes = 4;
  struct Weights {
    float64x2_t a, b;
  };
  static Weights MakeWeights(int32_t weight_b) {
    return Weights{vdupq_n_f64(256.0 - weight_b), vdupq_n_f64(static_cast<double>(weight_b))};
  }
  // A's product where it is a NaN, as the reference (see the SSE2 kernel).
  static float64x2_t SumTwo(float64x2_t a, float64x2_t b, const Weights& w) {
    const float64x2_t from_a = vmulq_f64(w.a, a);
    const float64x2_t from_b = vmulq_f64(w.b, b);
    const uint64x2_t a_is_number = vceqq_f64(from_a, from_a);
    const float64x2_t sum = vbslq_f64(a_is_number, vaddq_f64(from_a, from_b), from_a);
    return vmulq_f64(sum, vdupq_n_f64(1.0 / 256.0));
  }
  static Vec Blend(Vec a, Vec b, const Weights& w) {
    const float32x4_t fa = vreinterpretq_f32_u8(a);
    const float32x4_t fb = vreinterpretq_f32_u8(b);
    const float64x2_t low =
        SumTwo(vcvt_f64_f32(vget_low_f32(fa)), vcvt_f64_f32(vget_low_f32(fb)), w);
    const float64x2_t high = SumTwo(vcvt_high_f64_f32(fa), vcvt_high_f64_f32(fb), w);
    return vreinterpretq_u8_f32(vcvt_high_f32_f64(vcvt_f32_f64(low), high));
  }
};

}  // namespace

void ShortRow_NEON(const DiamondRow& row) {
  RunDepthRow<ShortNeonLanes, ShortRow_C>(row);
}

void FloatRow_NEON(const DiamondRow& row) {
  RunDepthRow<FloatNeonLanes, FloatRow_C>(row);
}

void ShortRunsRow_NEON(const DiamondRunsRow& row) {
  RunDepthRunsRow<ShortNeonLanes, ShortRunsRow_C, true>(row);
}

void FloatRunsRow_NEON(const DiamondRunsRow& row) {
  RunDepthRunsRow<FloatNeonLanes, FloatRunsRow_C, false>(row);
}

}  // namespace diamond
