// SPDX-License-Identifier: MIT
// 16-bit and float frames, with or without choices (detail::RenderDepthWindow,
// diamond/transition.h): the same walk as 8 bits, the plain frame's row sides
// and the hard-edged choices' runs through the depth's row kernel and the
// renderer's stores, a soft edge's flat stretches the same way and its
// ramps through the choices' weights and the depth's weighted row.
#include "chosen_transition_internal.h"
#include "depth_row.h"
#include "diamond/progress.h"
#include "diamond_renderer.h"
#include "float_state.h"
#include "runs_row.h"
#include "soft_row.h"

namespace diamond {

namespace {

bool PixelHoldsWholeSamples(const TransitionFrames& frames) {
  if (frames.sample != SampleType::kShort && frames.sample != SampleType::kFloat) return false;
  return frames.pixel_bytes > 0 && frames.pixel_bytes % SampleBytes(frames.sample) == 0;
}

}  // namespace

int32_t detail::RenderDepthWindow(const TransitionFrames& frames, const PatternWindow& window,
                                  uint32_t progress_bits, const TransitionChoices& choices) {
  if (!PixelHoldsWholeSamples(frames) ||
      !WindowFitsPattern(window, frames.width, frames.height, frames.pixel_bytes) ||
      !ChoicesAreValid(choices)) {
    return kRenderRefused;
  }
  if (frames.width == 0 || frames.height == 0) return kRenderDone;
  const bool plain = ChoicesAreDefault(choices);
  const FrameBlend blend = BlendOfProgress(progress_bits, choices);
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
  const DiamondRowFunction hard_row = blend.weight_b == 0 ? ChosenRowKernel().function : depth_row;
  if (OnlyEasingChosen(choices)) {
    RenderDiamondWindow(frames, window, blend.first_half, blend.weight_b, hard_row, stores);
    return kRenderDone;
  }
  if (choices.softness == 0) {
    const DiamondRunsRowFunction hard_runs =
        blend.weight_b == 0 ? ChosenRunsRowKernel()
                            : DepthRunsRowKernel(frames.sample, ChosenKernelTier());
    return DrawHardEdgedWindow(frames, window, blend, choices, hard_row, hard_runs);
  }
  // The ramps' weights are the 8-bit picture's; the depth blends them.
  WeightedKernel soft = ChosenWeightedKernel();
  soft.weighted_row = DepthWeightsRowKernel(frames.sample, ChosenKernelTier());
  return DrawSoftWindow(frames, window, blend, choices, hard_row, soft);
}

}  // namespace diamond
