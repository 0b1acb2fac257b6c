// SPDX-License-Identifier: MIT
#include <cctype>
#include <cstddef>
#include <cstring>

#include "diamond/kernels.h"

#if defined(_MSC_VER) && (defined(_M_IX86) || defined(_M_X64))
#include <immintrin.h>
#include <intrin.h>
#define DIAMOND_CPUID_MSVC 1
#elif (defined(__GNUC__) || defined(__clang__)) && (defined(__i386__) || defined(__x86_64__))
#include <cpuid.h>
#define DIAMOND_CPUID_GNU 1
#endif

namespace diamond {

namespace {

struct CpuidResult {
  uint32_t eax, ebx, ecx, edx;
};

// Returns false and leaves *out untouched when the highest basic leaf is below `leaf`. That check
// comes first because some CPUs answer an out-of-range leaf with another leaf's data, which would
// read as feature bits.
bool Cpuid(uint32_t leaf, uint32_t subleaf, CpuidResult* out) {
#if DIAMOND_CPUID_MSVC
  int regs[4];
  __cpuid(regs, 0);
  if (static_cast<uint32_t>(regs[0]) < leaf) return false;
  __cpuidex(regs, static_cast<int>(leaf), static_cast<int>(subleaf));
  *out = CpuidResult{static_cast<uint32_t>(regs[0]), static_cast<uint32_t>(regs[1]),
                     static_cast<uint32_t>(regs[2]), static_cast<uint32_t>(regs[3])};
  return true;
#elif DIAMOND_CPUID_GNU
  if (static_cast<uint32_t>(__get_cpuid_max(0, nullptr)) < leaf) return false;
  __cpuid_count(leaf, subleaf, out->eax, out->ebx, out->ecx, out->edx);
  return true;
#else
  (void)leaf;
  (void)subleaf;
  (void)out;
  return false;
#endif
}

// XGETBV raises an invalid-opcode fault unless the OS has enabled it, so OsSavesYmm tests OSXSAVE
// before calling this.
uint64_t ReadXcr0() {
#if DIAMOND_CPUID_MSVC
  return _xgetbv(0);
#elif DIAMOND_CPUID_GNU
  uint32_t low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<uint64_t>(high) << 32) | low;
#else
  return 0;
#endif
}

bool Bit(uint32_t word, int bit) {
  return (word & (1u << bit)) != 0;
}

bool OsSavesYmm(const CpuidResult& leaf1) {
  if (!Bit(leaf1.ecx, 27)) return false;  // OSXSAVE: XGETBV is usable
  // Both bits must be set: a mask of 0x7 passes, while 0x3 (x87 and XMM only) leaves 0x2 and
  // fails.
  return (ReadXcr0() & 0x6) == 0x6;       // XMM and YMM state enabled
}

struct FeatureName {
  const char* name;
  uint32_t features;
};
// Names must be lower case and at most seven characters, or FeaturesOfWord can never match them.
constexpr FeatureName kFeatureNames[] = {
#if DIAMOND_HAS_NEON_KERNEL
    {"neon", kCpuNeon},
    {"all", kCpuNeon},
#else
    {"sse2", kCpuSse2},
    {"ssse3", kCpuSsse3},
    {"avx2", kCpuAvx2},
    {"all", kCpuSse2 | kCpuSsse3 | kCpuAvx2},
#endif
};

bool IsSeparator(char c) {
  return c == ' ' || c == ',' || c == '\t';
}

uint32_t FeaturesOfWord(const char* word, size_t length) {
  char lower[8] = {};
  // Seven characters at most, so the zero-filled buffer keeps the terminator strcmp needs.
  if (length >= sizeof lower) return 0;
  for (size_t i = 0; i < length; ++i) {
    // The cast matters where char is signed: tolower is undefined for negative values other than
    // EOF.
    lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
  }
  for (const FeatureName& entry : kFeatureNames) {
    if (std::strcmp(lower, entry.name) == 0) return entry.features;
  }
  return 0;
}

}  // namespace

uint32_t DetectCpuFeatures() {
#if defined(__wasm_simd128__) && defined(__SSSE3__)
  // A WebAssembly module with SIMD128 code loads only where the engine runs
  // SIMD128, onto which the compiler maps SSE2 and SSSE3.
  return kCpuSse2 | kCpuSsse3;
#endif
#if DIAMOND_HAS_NEON_KERNEL
  // Linux and Windows on arm64 require Advanced SIMD of every CPU they run
  // on; there is nothing to ask.
  return kCpuNeon;
#endif
  CpuidResult leaf1{};
  if (!Cpuid(1, 0, &leaf1)) return 0;
  uint32_t features = 0;
  if (Bit(leaf1.edx, 26)) features |= kCpuSse2;
  if (Bit(leaf1.ecx, 9)) features |= kCpuSsse3;
  CpuidResult leaf7{};
  // The order counts: the OS check runs only once AVX is reported, and leaf7 is read only after
  // Cpuid has filled it. If any test fails, the SSE bits found above still stand.
  if (Bit(leaf1.ecx, 28) /* AVX */ && OsSavesYmm(leaf1) && Cpuid(7, 0, &leaf7) &&
      Bit(leaf7.ebx, 5)) {
    features |= kCpuAvx2;
  }
  return features;
}

uint32_t CpuFeaturesNamedIn(const char* text) {
  if (text == nullptr) return 0;
  uint32_t features = 0;
  const char* at = text;
  while (*at != '\0') {
    while (IsSeparator(*at)) ++at;
    const char* word = at;
    while (*at != '\0' && !IsSeparator(*at)) ++at;
    // Trailing separators leave an empty word at the terminator, which is skipped. With the x86
    // names, "SSE2, avx2 " gives 1 | 4 = 5.
    if (at > word) features |= FeaturesOfWord(word, static_cast<size_t>(at - word));
  }
  return features;
}

}  // namespace diamond
