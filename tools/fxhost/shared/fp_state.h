// SPDX-License-Identifier: MIT
#pragma once

// The caller's floating-point state: the x87 control word and MXCSR, read and
// set directly so that the tests and fxhost selftest can hand the plug-in a
// hostile one, as an editor that changed them for its own maths would.

#include <xmmintrin.h>

#include <cstdint>

namespace fpstate {

inline uint16_t ReadX87Control() {
#if defined(__GNUC__)
  uint16_t control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  return control;
#elif defined(_M_IX86)
  uint16_t control = 0;
  // clang-format off
  __asm { fnstcw control }
  // clang-format on
  return control;
#else
  return 0x037F;  // no x87 unit to ask: its default word
#endif
}

inline void WriteX87Control(uint16_t control) {
#if defined(__GNUC__)
  __asm__ volatile("fldcw %0" : : "m"(control));
#elif defined(_M_IX86)
  // _control87 takes abstract flags; the raw word needs the instruction.
  // clang-format off
  __asm { fldcw control }
  // clang-format on
#else
  (void)control;
#endif
}

struct FpState {
  const char* name;
  uint16_t x87_control;
  uint32_t mxcsr;
};

// x87: precision control in bits 8-9 (00 = 24 bits), rounding in 10-11.
// MXCSR: rounding in bits 13-14, flush-to-zero bit 15, denormals-are-zero bit 6.
constexpr FpState kHostileStates[] = {
    {"x87 24-bit, round up", 0x087F, 0x1F80},
    {"x87 24-bit, round to zero", 0x0C7F, 0x1F80},
    {"SSE round up, FTZ, DAZ", 0x037F, 0xDFC0},
    {"SSE round down, FTZ, DAZ", 0x037F, 0xBFC0},
    {"x87 24-bit down, SSE to zero, FTZ, DAZ", 0x047F, 0xFFC0},
};

class ScopedFpState {
 public:
  explicit ScopedFpState(const FpState& state)
      : saved_x87_(ReadX87Control()), saved_mxcsr_(_mm_getcsr()) {
    WriteX87Control(state.x87_control);
    _mm_setcsr(state.mxcsr);
  }
  ~ScopedFpState() {
    WriteX87Control(saved_x87_);
    _mm_setcsr(saved_mxcsr_);
  }
  ScopedFpState(const ScopedFpState&) = delete;
  ScopedFpState& operator=(const ScopedFpState&) = delete;

 private:
  uint16_t saved_x87_;
  uint32_t saved_mxcsr_;
};

}  // namespace fpstate
