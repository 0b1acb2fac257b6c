// SPDX-License-Identifier: MIT
#pragma once

// One region row of an in-between frame, made in one pass from left to right:
// every byte of the row is read once from each source and written once. The
// row's pixels alternate between the two sides of the cells in nine runs; the
// renderer works out where the side changes, a row kernel makes the bytes.
//
// Like libyuv's row functions there is a plain reference kernel and one
// kernel per instruction set with the same signature, each in a file of its
// own built for that instruction set, listed in one table and chosen once.

#include <cstddef>
#include <cstdint>

namespace diamond {

// Instruction sets the row kernels may need, as bits of one mask.
enum CpuFeature : uint32_t {
  kCpuSse2 = 1u << 0,
  kCpuSsse3 = 1u << 1,
  // Needs the OS to save the YMM registers as well (XGETBV), not only the
  // CPUID bit.
  kCpuAvx2 = 1u << 2,
  // AArch64's Advanced SIMD, which every AArch64 CPU has.
  kCpuNeon = 1u << 3,
};

// What the running CPU and OS support, asked via CPUID on each call.
uint32_t DetectCpuFeatures();

// The features a user turned off: a list of names ("sse2", "ssse3", "avx2"
// on x86, "neon" on arm64, or "all" for every one of the build's) separated
// by spaces or commas, in any case.
// Unknown names are ignored; a null or empty text turns nothing off.
uint32_t CpuFeaturesNamedIn(const char* text);

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#define DIAMOND_HAS_X86_KERNELS 1
#define DIAMOND_HAS_AVX2_KERNEL 1
#elif defined(__wasm_simd128__) && defined(__SSSE3__)
// WebAssembly SIMD128: the compiler's SSE headers map the 16-byte kernels
// onto it; there is nothing for the 32-byte one.
#define DIAMOND_HAS_X86_KERNELS 1
#define DIAMOND_HAS_AVX2_KERNEL 0
#else
#define DIAMOND_HAS_X86_KERNELS 0
#define DIAMOND_HAS_AVX2_KERNEL 0
#endif

#if defined(__aarch64__) || defined(_M_ARM64)
#define DIAMOND_HAS_NEON_KERNEL 1
#else
#define DIAMOND_HAS_NEON_KERNEL 0
#endif

constexpr int32_t kRowSideChanges = 8;

struct DiamondRow {
  const uint8_t* src_a;
  const uint8_t* src_b;
  uint8_t* dest;  // may equal src_a; must not overlap src_b otherwise
  size_t bytes;   // row length
  // Byte offsets, in non-decreasing order and at most `bytes`, at which the
  // row passes from one side to the other. Two equal offsets are an empty
  // run. The row starts on the side named below.
  size_t side_change[kRowSideChanges];
  bool starts_on_first_side;
  // First half: the first-half side blends, the other side is A.
  // Second half: the first-half side is B, the other side blends.
  bool first_half;
  // Weight of B in 256ths (0 to 255); A weighs 256 - weight_b. The blend is
  // (weight_b * b + (256 - weight_b) * a + 128) >> 8 for every byte.
  int32_t weight_b;
  // Store with non-temporal hints, for frames larger than the caches. The
  // caller issues the store fence after its last row.
  bool stream;
  // With ordinary stores: a copying run also touches the source it does not
  // copy, as a streamed row's do, so that the hardware prefetcher sees each
  // source as one stream. Changes no byte of the result.
  bool touch_skipped;
};

using DiamondRowFunction = void (*)(const DiamondRow& row);

// The reference: byte by byte, exactly the rule above. No kernel reads or
// writes outside [0, bytes) of its three rows.
void DiamondRow_C(const DiamondRow& row);
#if DIAMOND_HAS_X86_KERNELS
void DiamondRow_SSE2(const DiamondRow& row);
void DiamondRow_SSSE3(const DiamondRow& row);
#endif
#if DIAMOND_HAS_AVX2_KERNEL
void DiamondRow_AVX2(const DiamondRow& row);
#endif
#if DIAMOND_HAS_NEON_KERNEL
void DiamondRow_NEON(const DiamondRow& row);
#endif

struct RowKernel {
  const char* name;
  uint32_t needs;  // CpuFeature bits
  DiamondRowFunction function;
};

// Every kernel whose features are all in `features`, the reference first and
// the fastest last. Returns how many were written (at most `capacity`).
size_t UsableRowKernels(uint32_t features, RowKernel* kernels, size_t capacity);

// The kernel every frame uses: the fastest that this CPU runs without the
// `disabled` features. Chosen when the module loads, before any frame can be
// drawn (the fastest the CPU has, unless a front end chooses again with the
// user's mask while it loads); not safe to call while another thread draws.
void ChooseRowKernel(uint32_t disabled);
const RowKernel& ChosenRowKernel();

// The row-kernel tiers as data: each tier's name, the CPU features it needs
// and the DIAMONDFADE_DISABLE words that choose it. The row-kernel table
// (render/diamond_row.cpp) takes names and needs from here, and everything
// that runs every tier (fxhost selftest, the tests, the benchmark) walks
// this list rather than one of its own. Only read at compile time by the
// plug-ins, so it adds nothing to them.

struct KernelTier {
  const char* name;
  uint32_t needs;       // CpuFeature bits
  const char* disable;  // DIAMONDFADE_DISABLE that chooses this tier
};

// The tiers of this build's processor family: arm64 has its own list.
#if DIAMOND_HAS_NEON_KERNEL
#define DIAMOND_KERNEL_TIER_FILE "kernel_tiers_arm64.def"
#else
#define DIAMOND_KERNEL_TIER_FILE "kernel_tiers.def"
#endif

// Slowest first, as the row-kernel table lists its kernels.
inline constexpr KernelTier kKernelTiers[] = {
#define DIAMOND_KERNEL_TIER(name, needs, disable) {#name, needs, disable},
#include DIAMOND_KERNEL_TIER_FILE
#undef DIAMOND_KERNEL_TIER
};

// A tier's place in kKernelTiers, by its name, for the tables that hold
// something of each tier beside it.
enum class KernelTierId : size_t {
#define DIAMOND_KERNEL_TIER(name, needs, disable) name,
#include DIAMOND_KERNEL_TIER_FILE
#undef DIAMOND_KERNEL_TIER
};

constexpr size_t kKernelTierCount = sizeof kKernelTiers / sizeof kKernelTiers[0];

constexpr const KernelTier& KernelTierOf(KernelTierId id) {
  return kKernelTiers[static_cast<size_t>(id)];
}

// The row-kernel table picks the fastest tier whose needs the CPU has, and a
// mask chooses a slower one by naming a feature of every faster tier: both
// rely on each tier needing all that the one before it needs.
constexpr bool EachTierNeedsAllOfTheOneBefore() {
  for (size_t i = 1; i < kKernelTierCount; ++i) {
    if ((kKernelTiers[i - 1].needs & ~kKernelTiers[i].needs) != 0) return false;
  }
  return true;
}
static_assert(EachTierNeedsAllOfTheOneBefore(), "kernel tiers must be listed slowest first");
static_assert(kKernelTiers[kKernelTierCount - 1].disable[0] == '\0',
              "the fastest tier is the one chosen with nothing disabled");

}  // namespace diamond
