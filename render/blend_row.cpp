#include "blend_row.h"

#include "cpu_features.h"

void BlendRow_C(const uint8_t* src_a, const uint8_t* src_b, uint8_t* dst, size_t count,
                int32_t weight_a, int32_t weight_b) {
  for (size_t i = 0; i < count; ++i) {
    const uint32_t sum = static_cast<uint32_t>(weight_b * src_b[i] + weight_a * src_a[i] + 128);
    dst[i] = static_cast<uint8_t>(sum >> 8);
  }
}

size_t SupportedBlendRowKernels(BlendRowKernel* kernels, size_t capacity) {
  size_t count = 0;
  auto add = [&](const char* name, BlendRowFunction function) {
    if (count < capacity) kernels[count++] = BlendRowKernel{name, function};
  };
  add("C", BlendRow_C);
#if DIAMOND_HAS_X86_KERNELS
  if (CpuHasSse2()) add("SSE2", BlendRow_SSE2);
  if (CpuHasAvx2()) add("AVX2", BlendRow_AVX2);
#endif
  return count;
}

namespace {

BlendRowFunction FastestBlendRow() {
  BlendRowKernel kernels[4];
  const size_t count = SupportedBlendRowKernels(kernels, 4);
  return kernels[count - 1].function;
}

// Chosen during static initialisation, before any export can be called, and
// never written again, so concurrent calls need no lock.
const BlendRowFunction g_chosen_blend_row = FastestBlendRow();

}  // namespace

BlendRowFunction ChosenBlendRow() {
  return g_chosen_blend_row;
}
