// SPDX-License-Identifier: MIT
// The 8-bit picture with choices: each row's weights from the walk every
// depth shares, then a per-pixel blend.
#include <vector>

#include "chosen_transition_internal.h"
#include "diamond/choices.h"
#include "diamond/progress.h"

void BlendRowByWeights(const uint8_t* a, const uint8_t* b, uint8_t* dest, const uint16_t* weights,
                       int32_t pixels, int32_t pixel_bytes) {
  for (int32_t x = 0; x < pixels; ++x) {
    const uint32_t w = weights[x];
    for (int32_t k = 0; k < pixel_bytes; ++k) {
      const size_t at = static_cast<size_t>(x) * static_cast<size_t>(pixel_bytes) + k;
      dest[at] = static_cast<uint8_t>((w * b[at] + (kFullWeight - w) * a[at] + 128) >> 8);
    }
  }
}

int32_t RenderChosenTransitionWindowByWeights(const TransitionFrames& frames,
                                              const PatternWindow& window, uint32_t progress_bits,
                                              const TransitionChoices& choices) {
  if (!WindowFitsPattern(window, frames.width, frames.height, frames.pixel_bytes) ||
      !ChoicesAreValid(choices)) {
    return kRenderRefused;
  }
  if (frames.width == 0 || frames.height == 0) return kRenderDone;
  const FrameBlend blend = ChosenFrameBlend(progress_bits, choices);
  switch (blend.content) {
    case FrameContent::kSourceA:
      CopyWindow(frames.src_a, frames);
      return kRenderDone;
    case FrameContent::kSourceB:
      CopyWindow(frames.src_b, frames);
      return kRenderDone;
    case FrameContent::kDiamonds:
      break;
  }
  // Rows in ascending address order whatever the stride's sign, as the
  // renderer without choices walks them.
  const bool rows_descend = frames.stride < 0;
  const int32_t first_row = rows_descend ? frames.height - 1 : 0;
  const int32_t row_step = rows_descend ? -1 : +1;
  ChosenRowWeights walk(window, frames.width, choices, blend, window.row_begin + first_row,
                        row_step);
  std::vector<uint16_t> weights(static_cast<size_t>(frames.width));
  for (int32_t n = 0, y = first_row; n < frames.height; ++n, y += row_step) {
    const ptrdiff_t offset = y * frames.stride;
    walk.TakeRow(weights.data());
    BlendRowByWeights(frames.src_a + offset, frames.src_b + offset, frames.dest + offset,
                      weights.data(), frames.width, frames.pixel_bytes);
  }
  return kRenderDone;
}

int32_t RenderChosenTransitionWindow(const TransitionFrames& frames, const PatternWindow& window,
                                     uint32_t progress_bits, const TransitionChoices& choices) {
  if (ChoicesAreDefault(choices)) return RenderTransitionWindow(frames, window, progress_bits);
  return RenderChosenTransitionWindowByWeights(frames, window, progress_bits, choices);
}

int32_t RenderChosenTransition(const TransitionFrames& frames, uint32_t progress_bits,
                               const TransitionChoices& choices) {
  const PatternWindow whole{frames.width, frames.height, 0, 0};
  return RenderChosenTransitionWindow(frames, whole, progress_bits, choices);
}
