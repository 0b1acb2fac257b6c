// SPDX-License-Identifier: MIT
// The floor under the WebAssembly module's in-between frame: the least any
// SIMD128 code can do that reads two frames and writes a third (A | B, 16
// bytes at a time), and a SIMD128 copy of one frame, for bench/web_bench.js.
#include <emscripten/emscripten.h>
#include <wasm_simd128.h>

#include <cstddef>
#include <cstdint>

extern "C" {

EMSCRIPTEN_KEEPALIVE void floor_or(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t bytes) {
  for (size_t i = 0; i + 16 <= bytes; i += 16) {
    wasm_v128_store(out + i, wasm_v128_or(wasm_v128_load(a + i), wasm_v128_load(b + i)));
  }
}

EMSCRIPTEN_KEEPALIVE void floor_copy(const uint8_t* a, uint8_t* out, size_t bytes) {
  for (size_t i = 0; i + 16 <= bytes; i += 16) wasm_v128_store(out + i, wasm_v128_load(a + i));
}

}  // extern "C"
