// SPDX-License-Identifier: MIT
#include "depth_window.h"

#include <cstdlib>

#include "chosen_transition_internal.h"
#include "row_weights.h"
#include "depth_row.h"
#include "diamond/progress.h"
#include "diamond_renderer.h"
#include "float_state.h"

namespace {

bool PixelHoldsWholeSamples(const TransitionFrames& frames) {
  if (frames.sample != SampleType::kShort && frames.sample != SampleType::kFloat) return false;
  return frames.pixel_bytes > 0 && frames.pixel_bytes % SampleBytes(frames.sample) == 0;
}

// Today's weights walk behind one function, rows in address order as the
// row kernels take them: each row's weights, then the row blended by them.
int32_t BlendDepthWindowByWeights(const TransitionFrames& frames, const PatternWindow& window,
                                  const FrameBlend& blend, const TransitionChoices& choices) {
  const bool rows_descend = frames.stride < 0;
  const int32_t first_row = rows_descend ? frames.height - 1 : 0;
  const int32_t row_step = rows_descend ? -1 : +1;
  RowWeights walk(window, frames.width, choices, blend, window.row_begin + first_row,
                        row_step);
  uint16_t* weights =
      static_cast<uint16_t*>(std::malloc(static_cast<size_t>(frames.width) * sizeof *weights));
  if (!walk.Ready() || weights == nullptr) {
    std::free(weights);
    return kRenderOutOfMemory;
  }
  for (int32_t n = 0, y = first_row; n < frames.height; ++n, y += row_step) {
    const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * frames.stride;
    walk.TakeRow(weights);
    BlendDepthRowByWeights(frames.src_a + offset, frames.src_b + offset, frames.dest + offset,
                           weights, frames.width, frames.pixel_bytes, frames.sample);
  }
  std::free(weights);
  return kRenderDone;
}

}  // namespace

int32_t RenderDepthWindow(const TransitionFrames& frames, const PatternWindow& window,
                          uint32_t progress_bits, const TransitionChoices& choices) {
  if (!PixelHoldsWholeSamples(frames) ||
      !WindowFitsPattern(window, frames.width, frames.height, frames.pixel_bytes) ||
      !ChoicesAreValid(choices)) {
    return kRenderRefused;
  }
  if (frames.width == 0 || frames.height == 0) return kRenderDone;
  const bool plain = ChoicesAreDefault(choices);
  const FrameBlend blend =
      plain ? BlendOfProgress(progress_bits) : ChosenFrameBlend(progress_bits, choices);
  if (CopyEndPoint(blend, frames)) return kRenderDone;
  const DefaultFloatingPointState state;
  const RowStores stores =
      StoresForRegion(window.pattern_width, window.pattern_height, frames.pixel_bytes);
  const DiamondRowFunction depth_row = DepthRowKernel(frames.sample, ChosenKernelTier());
  if (plain) {
    RenderDiamondWindow(frames, window, blend.first_half, blend.weight_b, depth_row, stores);
    return kRenderDone;
  }
  // With choices a pixel of weight 0 is A's samples unchanged, as every
  // pixel of a weights walk is. Where the blending side weighs 0 every run
  // is a copy, which the 8-bit kernel makes of any samples: its blend of
  // weight 0 is A byte for byte.
  const DiamondRowFunction hard_row =
      blend.weight_b == 0 ? ChosenRowKernel().function : depth_row;
  if (OnlyEasingChosen(choices)) {
    RenderDiamondWindow(frames, window, blend.first_half, blend.weight_b, hard_row, stores);
    return kRenderDone;
  }
  if (choices.softness == 0) return DrawHardEdgedWindow(frames, window, blend, choices, hard_row);
  return BlendDepthWindowByWeights(frames, window, blend, choices);
}
