// SPDX-License-Identifier: MIT
// 16-bit and float frames, with or without choices (detail::RenderDepthWindow,
// diamond/transition.h): the same walk as 8 bits, the plain frame's row sides
// and the hard-edged choices' runs through the depth's row kernel and the
// renderer's stores, a soft edge through the choices' weights.
#include <cstdlib>

#include "chosen_transition_internal.h"
#include "depth_row.h"
#include "diamond/progress.h"
#include "diamond_renderer.h"
#include "float_state.h"
#include "row_weights.h"

namespace diamond {

namespace {

bool PixelHoldsWholeSamples(const TransitionFrames& frames) {
  if (frames.sample != SampleType::kShort && frames.sample != SampleType::kFloat) return false;
  return frames.pixel_bytes > 0 && frames.pixel_bytes % SampleBytes(frames.sample) == 0;
}

// Runs of one weight at least this many pixels long go to the row kernel.
constexpr int32_t kKernelRunPixels = 4;

// Pixels [begin, end) of `whole` as a row of their own, all on one side:
// a copy of A (weight 0), of B (kFullWeight) or a blend at one weight.
void DrawRunOfOneWeight(const DiamondRow& whole, int32_t begin, int32_t end, int32_t pixel_bytes,
                        int32_t weight_b, DiamondRowFunction depth_row) {
  const size_t offset = static_cast<size_t>(begin) * static_cast<size_t>(pixel_bytes);
  DiamondRow run = whole;
  run.src_a += offset;
  run.src_b += offset;
  run.dest += offset;
  run.bytes = static_cast<size_t>(end - begin) * static_cast<size_t>(pixel_bytes);
  for (size_t& change : run.side_change) change = run.bytes;
  // The first-half side blends in the first half and is B in the second;
  // the other side is A in the first half.
  run.first_half = weight_b != kFullWeight;
  run.starts_on_first_side = weight_b != 0;
  run.weight_b = weight_b == kFullWeight ? 0 : weight_b;
  depth_row(run);
}

// One row by its weights: runs of one weight (the flat stretches between
// the ramps) through the depth's row kernel and stores, the ramps' pixels
// one at a time.
void DrawRowByWeights(const DiamondRow& whole, const uint16_t* weights, int32_t pixels,
                      int32_t pixel_bytes, DiamondRowFunction depth_row,
                      DepthWeightsRowFunction depth_weights) {
  int32_t ramp_begin = 0;
  const auto blend_ramp = [&](int32_t ramp_end) {
    if (ramp_end <= ramp_begin) return;
    const size_t offset = static_cast<size_t>(ramp_begin) * static_cast<size_t>(pixel_bytes);
    depth_weights(DepthWeightsRow{whole.src_a + offset, whole.src_b + offset, whole.dest + offset,
                                  weights + ramp_begin, ramp_end - ramp_begin, pixel_bytes});
  };
  for (int32_t x = 0; x < pixels;) {
    const uint16_t weight = weights[x];
    int32_t end = x + 1;
    while (end < pixels && weights[end] == weight) ++end;
    if (end - x >= kKernelRunPixels || weight == 0 || weight == kFullWeight) {
      blend_ramp(x);
      DrawRunOfOneWeight(whole, x, end, pixel_bytes, weight, depth_row);
      ramp_begin = end;
    }
    x = end;
  }
  blend_ramp(pixels);
}

// Today's weights walk behind one function, rows in address order as the
// row kernels take them: each row's weights, then the row drawn by them.
int32_t BlendDepthWindowByWeights(const TransitionFrames& frames, const PatternWindow& window,
                                  const FrameBlend& blend, const TransitionChoices& choices,
                                  DiamondRowFunction depth_row, RowStores stores) {
  const bool rows_descend = frames.stride < 0;
  const int32_t first_row = rows_descend ? frames.height - 1 : 0;
  const int32_t row_step = rows_descend ? -1 : +1;
  RowWeights walk(window, frames.width, choices, blend, window.row_begin + first_row, row_step);
  uint16_t* weights =
      static_cast<uint16_t*>(std::malloc(static_cast<size_t>(frames.width) * sizeof *weights));
  if (!walk.Ready() || weights == nullptr) {
    std::free(weights);
    return kRenderOutOfMemory;
  }
  const DepthWeightsRowFunction depth_weights =
      DepthWeightsRowKernel(frames.sample, ChosenKernelTier());
  DiamondRow row{};
  row.stream = stores == RowStores::kStreaming;
  row.touch_skipped = stores == RowStores::kOrdinaryTouching;
  for (int32_t n = 0, y = first_row; n < frames.height; ++n, y += row_step) {
    const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * frames.stride;
    row.src_a = frames.src_a + offset;
    row.src_b = frames.src_b + offset;
    row.dest = frames.dest + offset;
    walk.TakeRow(weights);
    DrawRowByWeights(row, weights, frames.width, frames.pixel_bytes, depth_row, depth_weights);
  }
  if (row.stream) FenceStreamingStores();
  std::free(weights);
  return kRenderDone;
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
  if (choices.softness == 0) return DrawHardEdgedWindow(frames, window, blend, choices, hard_row);
  return BlendDepthWindowByWeights(frames, window, blend, choices, depth_row, stores);
}

}  // namespace diamond
