/*
 * Blends two rows of bytes and lists the blend kernels the CPU can run.
 */
#include "blend_row.h"

void BlendRow_C(const uint8_t* src_a, const uint8_t* src_b, uint8_t* dst, size_t count,
                int32_t weight_a, int32_t weight_b) {
  for (size_t i = 0; i < count; ++i) {
    // Adding 128 rounds to nearest: bytes 10 and 13 at weights 128 each give 2944 + 128 = 3072,
    // and 3072 >> 8 = 12.
    const uint32_t sum = static_cast<uint32_t>(weight_b * src_b[i] + weight_a * src_a[i] + 128);
    dst[i] = static_cast<uint8_t>(sum >> 8);
  }
}

namespace {

constexpr RowKernelFamily<BlendRowFunction> kBlendRowFamily = {
    BlendRow_C,
#if DIAMOND_HAS_X86_KERNELS
    BlendRow_SSE2,
    BlendRow_AVX2,
#else
    nullptr,
    nullptr,
#endif
};

}  // namespace

size_t SupportedBlendRowKernels(BlendRowKernel* kernels, size_t capacity) {
  return SupportedRowKernels(kBlendRowFamily, kernels, capacity);
}
