// SPDX-License-Identifier: MIT
// The floor under the WebAssembly module's in-between frame, for
// bench/web_bench.js: the least SIMD128 code can do that blends two frames
// into a third with the renderer's arithmetic, (w * b + (256 - w) * a + 128)
// >> 8 for every byte, 16 bytes at a time and nothing else (no cells, no
// sides). Two ways of writing it, since which is faster depends on the
// engine: byte lanes widened and then multiplied, or multiplied as they
// widen. The benchmark takes the faster of the two each round. And a SIMD128
// copy of one frame.
#include <emscripten/emscripten.h>
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

namespace {

v128_t NarrowSums(v128_t low, v128_t high) {
  const v128_t rounding = wasm_i16x8_splat(128);
  return wasm_u8x16_narrow_i16x8(wasm_u16x8_shr(wasm_i16x8_add(low, rounding), 8),
                                 wasm_u16x8_shr(wasm_i16x8_add(high, rounding), 8));
}

// The weighted sums of the low and the high eight bytes, widened first.
struct Widened {
  v128_t wa, wb;
  explicit Widened(int weight_b)
      : wa(wasm_i16x8_splat(static_cast<int16_t>(256 - weight_b))),
        wb(wasm_i16x8_splat(static_cast<int16_t>(weight_b))) {}
  v128_t Low(v128_t a, v128_t b) const {
    return wasm_i16x8_add(wasm_i16x8_mul(wasm_u16x8_extend_low_u8x16(a), wa),
                          wasm_i16x8_mul(wasm_u16x8_extend_low_u8x16(b), wb));
  }
  v128_t High(v128_t a, v128_t b) const {
    return wasm_i16x8_add(wasm_i16x8_mul(wasm_u16x8_extend_high_u8x16(a), wa),
                          wasm_i16x8_mul(wasm_u16x8_extend_high_u8x16(b), wb));
  }
};

// The same sums, multiplied as they widen.
struct Extmul {
  v128_t wa, wb;
  explicit Extmul(int weight_b)
      : wa(wasm_u8x16_splat(static_cast<uint8_t>(256 - weight_b))),
        wb(wasm_u8x16_splat(static_cast<uint8_t>(weight_b))) {}
  v128_t Low(v128_t a, v128_t b) const {
    return wasm_i16x8_add(wasm_u16x8_extmul_low_u8x16(a, wa), wasm_u16x8_extmul_low_u8x16(b, wb));
  }
  v128_t High(v128_t a, v128_t b) const {
    return wasm_i16x8_add(wasm_u16x8_extmul_high_u8x16(a, wa), wasm_u16x8_extmul_high_u8x16(b, wb));
  }
};

template <typename Sums>
void BlendFrames(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t bytes, const Sums& sums) {
  for (size_t i = 0; i + 16 <= bytes; i += 16) {
    const v128_t va = wasm_v128_load(a + i);
    const v128_t vb = wasm_v128_load(b + i);
    wasm_v128_store(out + i, NarrowSums(sums.Low(va, vb), sums.High(va, vb)));
  }
}

}  // namespace

extern "C" {

// weight_b from 1 to 255, as an in-between frame has.
EMSCRIPTEN_KEEPALIVE void floor_blend_widened(const uint8_t* a, const uint8_t* b, uint8_t* out,
                                              size_t bytes, int weight_b) {
  BlendFrames(a, b, out, bytes, Widened(weight_b));
}

EMSCRIPTEN_KEEPALIVE void floor_blend_extmul(const uint8_t* a, const uint8_t* b, uint8_t* out,
                                             size_t bytes, int weight_b) {
  BlendFrames(a, b, out, bytes, Extmul(weight_b));
}

EMSCRIPTEN_KEEPALIVE void floor_copy(const uint8_t* a, uint8_t* out, size_t bytes) {
  for (size_t i = 0; i + 16 <= bytes; i += 16) wasm_v128_store(out + i, wasm_v128_load(a + i));
}

}  // extern "C"
