// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// Instruction sets the row kernels may need, as bits of one mask.
enum CpuFeature : uint32_t {
  kCpuSse2 = 1u << 0,
  kCpuSsse3 = 1u << 1,
  // Needs the OS to save the YMM registers as well (XGETBV), not only the
  // CPUID bit.
  kCpuAvx2 = 1u << 2,
};

// What the running CPU and OS support, asked via CPUID on each call.
uint32_t DetectCpuFeatures();

// The features a user turned off: a list of names ("sse2", "ssse3", "avx2",
// or "all" for every one) separated by spaces or commas, in any case.
// Unknown names are ignored; a null or empty text turns nothing off.
uint32_t CpuFeaturesNamedIn(const char* text);
