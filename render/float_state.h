// SPDX-License-Identifier: MIT
#pragma once

// The default floating-point state (round to nearest, no flush to zero, no
// denormals read as zero) while float samples are blended, whatever the
// caller's thread had set, and the thread's own state back afterwards: the
// float rule rounds once, to nearest, and keeps denormals, in every tier.

#include <cstdint>

#include "diamond/kernels.h"

#if DIAMOND_HAS_X86_KERNELS && !defined(__wasm__)
#include <xmmintrin.h>
#endif

namespace diamond {

class DefaultFloatingPointState {
 public:
#if DIAMOND_HAS_X86_KERNELS && !defined(__wasm__)
  // MXCSR: every exception masked, round to nearest, FTZ and DAZ clear. The
  // 32-bit x87 unit is not touched: no kernel computes with it.
  DefaultFloatingPointState() : saved_(_mm_getcsr()) {
    _mm_setcsr(kDefaultCsr);
  }
  ~DefaultFloatingPointState() {
    _mm_setcsr(saved_);
  }

 private:
  static constexpr unsigned int kDefaultCsr = 0x1F80;
  unsigned int saved_;
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
  // FPCR 0: round to nearest, no flush to zero, no default NaN, no traps.
  DefaultFloatingPointState() : saved_(ReadFpcr()) {
    WriteFpcr(0);
  }
  ~DefaultFloatingPointState() {
    WriteFpcr(saved_);
  }

 private:
  static uint64_t ReadFpcr() {
    uint64_t value;
    __asm__ volatile("mrs %0, fpcr" : "=r"(value));
    return value;
  }
  static void WriteFpcr(uint64_t value) {
    __asm__ volatile("msr fpcr, %0" : : "r"(value));
  }
  uint64_t saved_;
#else
  // WebAssembly has one state, the default.
  DefaultFloatingPointState() = default;
#endif
  DefaultFloatingPointState(const DefaultFloatingPointState&) = delete;
  DefaultFloatingPointState& operator=(const DefaultFloatingPointState&) = delete;
};

}  // namespace diamond
