// SPDX-License-Identifier: MIT
// The floors under the WebAssembly module's frames, for bench/web_bench.js:
// the least SIMD128 code can do to make the frame, with the renderer's
// arithmetic, (w * b + (256 - w) * a + 128) >> 8, 16 bytes at a time and
// nothing else (no cells, no sides).
// - A hard-edged frame blends some of each row and copies the rest: the
//   floor blends as many bytes as the frame does, as whole rows, and copies
//   the other rows from A (the caller counts them in a frame it draws). Two ways
//   of writing the blend, since which is faster depends on the engine: byte
//   lanes widened and then multiplied, or multiplied as they widen; the
//   benchmark takes the faster of the two each round.
//   A third form also touches B in the copied rows, as the renderer does
//   from 4 MiB: not a floor, but what that touch costs.
// - A soft frame weighs each pixel on its own: the soft floor blends every
//   byte with its pixel's weight of B (0 to 256) from a row of weights, the
//   same row for every row.
// And a SIMD128 copy of one frame.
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
void BlendBytes(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t bytes, const Sums& sums) {
  for (size_t i = 0; i + 16 <= bytes; i += 16) {
    const v128_t va = wasm_v128_load(a + i);
    const v128_t vb = wasm_v128_load(b + i);
    wasm_v128_store(out + i, NarrowSums(sums.Low(va, vb), sums.High(va, vb)));
  }
}

void CopyBytes(const uint8_t* a, uint8_t* out, size_t bytes) {
  for (size_t i = 0; i + 16 <= bytes; i += 16) wasm_v128_store(out + i, wasm_v128_load(a + i));
}

// The first blend_rows rows blended, the rest copied from A. (Blending part
// of every row and copying the rest would do the same work, but V8 runs that
// up to three times slower on 4K rows, which would make it no floor.)
template <typename Sums>
void BlendAndCopyRows(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t row_bytes,
                      size_t rows, size_t blend_rows, const Sums& sums) {
  const size_t blended = blend_rows * row_bytes;
  BlendBytes(a, b, out, blended, sums);
  CopyBytes(a + blended, out + blended, (rows - blend_rows) * row_bytes);
}

// The same, but the copied rows also read one byte of B every 32 bytes, as
// the renderer's copying runs touch the source they skip from 4 MiB (for the
// prefetch the native kernels issue): what that touch costs, beside the
// floor. Returns what it read, so that the reads stay.
template <typename Sums>
int BlendAndCopyRowsTouching(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t row_bytes,
                             size_t rows, size_t blend_rows, const Sums& sums) {
  const size_t blended = blend_rows * row_bytes;
  BlendBytes(a, b, out, blended, sums);
  int touched = 0;
  const size_t bytes = rows * row_bytes;
  size_t i = blended;
  for (; i + 32 <= bytes; i += 32) {
    wasm_v128_store(out + i, wasm_v128_load(a + i));
    wasm_v128_store(out + i + 16, wasm_v128_load(a + i + 16));
    touched += b[i];
  }
  CopyBytes(a + i, out + i, bytes - i);
  return touched;
}

// Sixteen bytes weighed by their own weights of B (0 to 256): the weights of
// the low and the high eight bytes.
v128_t WeighedBytes(v128_t a, v128_t b, v128_t weight_low, v128_t weight_high) {
  const v128_t all = wasm_i16x8_splat(256);
  const v128_t low = wasm_i16x8_add(
      wasm_i16x8_mul(wasm_u16x8_extend_low_u8x16(b), weight_low),
      wasm_i16x8_mul(wasm_u16x8_extend_low_u8x16(a), wasm_i16x8_sub(all, weight_low)));
  const v128_t high = wasm_i16x8_add(
      wasm_i16x8_mul(wasm_u16x8_extend_high_u8x16(b), weight_high),
      wasm_i16x8_mul(wasm_u16x8_extend_high_u8x16(a), wasm_i16x8_sub(all, weight_high)));
  return NarrowSums(low, high);
}

}  // namespace

extern "C" {

// weight_b from 1 to 255, as an in-between frame has; blend_rows at most
// rows; row_bytes a multiple of 16.
EMSCRIPTEN_KEEPALIVE void floor_blend_copy_widened(const uint8_t* a, const uint8_t* b, uint8_t* out,
                                                   size_t row_bytes, size_t rows, size_t blend_rows,
                                                   int weight_b) {
  BlendAndCopyRows(a, b, out, row_bytes, rows, blend_rows, Widened(weight_b));
}

EMSCRIPTEN_KEEPALIVE void floor_blend_copy_extmul(const uint8_t* a, const uint8_t* b, uint8_t* out,
                                                  size_t row_bytes, size_t rows, size_t blend_rows,
                                                  int weight_b) {
  BlendAndCopyRows(a, b, out, row_bytes, rows, blend_rows, Extmul(weight_b));
}

EMSCRIPTEN_KEEPALIVE int floor_blend_copy_touching(const uint8_t* a, const uint8_t* b, uint8_t* out,
                                                   size_t row_bytes, size_t rows, size_t blend_rows,
                                                   int weight_b) {
  return BlendAndCopyRowsTouching(a, b, out, row_bytes, rows, blend_rows, Extmul(weight_b));
}

// `weights` holds a 16-bit weight of B (0 to 256) for each byte of a row.
EMSCRIPTEN_KEEPALIVE void floor_soft(const uint8_t* a, const uint8_t* b, uint8_t* out,
                                     size_t row_bytes, size_t rows, const uint16_t* weights) {
  for (size_t row = 0; row < rows; ++row) {
    const size_t at = row * row_bytes;
    for (size_t i = 0; i + 16 <= row_bytes; i += 16) {
      const v128_t va = wasm_v128_load(a + at + i);
      const v128_t vb = wasm_v128_load(b + at + i);
      wasm_v128_store(out + at + i, WeighedBytes(va, vb, wasm_v128_load(weights + i),
                                                 wasm_v128_load(weights + i + 8)));
    }
  }
}

EMSCRIPTEN_KEEPALIVE void floor_copy(const uint8_t* a, uint8_t* out, size_t bytes) {
  CopyBytes(a, out, bytes);
}

}  // extern "C"
