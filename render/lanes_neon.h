// SPDX-License-Identifier: MIT
#pragma once

// The NEON kernels' lanes (AArch64): 16 bytes a block, the blend as a
// widening multiply and multiply-add and one rounding narrow. The
// anonymous namespace keeps each file's copy its own.
#include <arm_neon.h>

#include <cstddef>
#include <cstdint>

namespace diamond {

namespace {

struct NeonLanes {
  using Vec = uint8x16_t;
  static constexpr size_t kBytes = 16;

  // weight_b * b + (256 - weight_b) * a, widened to 16-bit lanes, is at most
  // 256 * 255 = 65280, and the rounding narrow adds 128 before its shift by 8
  // without overflow: exactly (sum + 128) >> 8. 256 - weight_b must fit a
  // byte: weight 0, which is A, takes WeightZeroLanes instead.
  struct Weights {
    uint8x8_t a, b;
  };
  static Weights MakeWeights(int32_t weight_b) {
    return Weights{vdup_n_u8(static_cast<uint8_t>(256 - weight_b)),
                   vdup_n_u8(static_cast<uint8_t>(weight_b))};
  }
  static Vec Blend(Vec a, Vec b, const Weights& w) {
    const uint16x8_t low = vmlal_u8(vmull_u8(vget_low_u8(b), w.b), vget_low_u8(a), w.a);
    const uint16x8_t high = vmlal_u8(vmull_u8(vget_high_u8(b), w.b), vget_high_u8(a), w.a);
    return vcombine_u8(vrshrn_n_u16(low, 8), vrshrn_n_u16(high, 8));
  }

  static Vec Load(const uint8_t* p) { return vld1q_u8(p); }
  static void Store(uint8_t* p, Vec v) { vst1q_u8(p, v); }
  static void StoreAligned(uint8_t* p, Vec v) { vst1q_u8(p, v); }
  // NEON has no non-temporal store of one register (STNP stores a pair and
  // is only a hint); ordinary stores give the same bytes.
  static void StreamAligned(uint8_t* p, Vec v) { vst1q_u8(p, v); }

  static Vec AllLanes() { return vdupq_n_u8(0xFF); }
  static Vec NoLanes() { return vdupq_n_u8(0); }
  static Vec Toggle(Vec mask, Vec lanes) { return veorq_u8(mask, lanes); }
  static Vec Select(Vec mask, Vec if_set, Vec if_clear) { return vbslq_u8(mask, if_set, if_clear); }
};

}  // namespace

}  // namespace diamond
