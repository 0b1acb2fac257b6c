#include "cpu_features.h"

#include <cstdint>

#if defined(_MSC_VER) && (defined(_M_IX86) || defined(_M_X64))
#include <immintrin.h>
#include <intrin.h>
#define DIAMOND_CPUID_MSVC 1
#elif (defined(__GNUC__) || defined(__clang__)) && (defined(__i386__) || defined(__x86_64__))
#include <cpuid.h>
#define DIAMOND_CPUID_GNU 1
#endif

namespace {

struct CpuidResult {
  uint32_t eax, ebx, ecx, edx;
};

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

}  // namespace

bool CpuHasSse2() {
#if defined(__x86_64__) || defined(_M_X64)
  return true;
#else
  CpuidResult r{};
  return Cpuid(1, 0, &r) && (r.edx & (1u << 26)) != 0;
#endif
}

bool CpuHasAvx2() {
  CpuidResult r{};
  if (!Cpuid(1, 0, &r)) return false;
  const bool os_saves_ymm = (r.ecx & (1u << 27)) != 0;  // OSXSAVE
  const bool has_avx = (r.ecx & (1u << 28)) != 0;
  if (!os_saves_ymm || !has_avx) return false;
  if ((ReadXcr0() & 0x6) != 0x6) return false;  // XMM and YMM state enabled
  return Cpuid(7, 0, &r) && (r.ebx & (1u << 5)) != 0;
}
