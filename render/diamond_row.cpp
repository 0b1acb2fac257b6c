#include "diamond_row.h"

#include "blend_row.h"
#include "copy_row.h"

void DiamondRow_C(const DiamondRow& row) {
  RunDiamondRow(row, BlendRow_C, CopyRow_C);
}

namespace {

constexpr RowKernelFamily<DiamondRowFunction> kDiamondRowFamily = {
    DiamondRow_C,
#if DIAMOND_HAS_X86_KERNELS
    DiamondRow_SSE2,
    DiamondRow_AVX2,
#else
    nullptr,
    nullptr,
#endif
};

// Chosen during static initialisation, before any export can be called, and
// never written again, so concurrent calls need no lock.
const DiamondRowFunction g_chosen = FastestRowKernel(kDiamondRowFamily);

}  // namespace

size_t SupportedDiamondRowKernels(DiamondRowKernel* kernels, size_t capacity) {
  return SupportedRowKernels(kDiamondRowFamily, kernels, capacity);
}

DiamondRowFunction ChosenDiamondRow() {
  return g_chosen;
}
