// SPDX-License-Identifier: MIT
#pragma once

// The weights of B of every pixel of a window with the choices: the one
// walk every pixel depth's soft frames are drawn from. Private to the
// renderer (its tests reach it through diamond_render_internals).

#include <cstddef>
#include <cstdint>

#include "diamond/choices.h"
#include "diamond/progress.h"
#include "diamond/transition.h"

namespace diamond {

// The softness rule is choices.h's. The one walk every pixel depth uses: the rows of a window of
// the pattern, each row's weight of B (0 to kFullWeight) for every pixel of the window's width. The
// first row asked for is found directly (no row before it is stepped), and each TakeRow moves
// `row_step` rows (+1 or -1), as WindowRowSides does. The caller keeps to rows of the window and to
// a window inside the pattern (WindowFitsPattern); `blend` is a kDiamonds blend, usually
// ChosenFrameBlend's. An 8-bit row is then BlendRowByWeights; other depths blend the same weights
// their own way.
struct ChosenRowWalk;
class RowWeights {
 public:
  RowWeights(const PatternWindow& window, int32_t window_width, const TransitionChoices& choices,
             const FrameBlend& blend, int32_t first_row, int32_t row_step = +1);

  ~RowWeights();
  RowWeights(RowWeights&&) noexcept;
  RowWeights& operator=(RowWeights&&) noexcept;

  // Whether the walk has the memory it needs (a soft ramp keeps a table the
  // window's width); TakeRow is only called when it has.
  bool Ready() const { return walk_ != nullptr; }

  // The current row's window_width weights, then a step.
  void TakeRow(uint16_t* weights);

 private:
  void Release();

  // The walk's state lives in the renderer, whose cell geometry is its own.
  ChosenRowWalk* walk_ = nullptr;
};

// One 8-bit row blended pixel by pixel: byte k of pixel x is
// (w * b + (256 - w) * a + 128) >> 8 with w = weights[x]. dest may equal a.
void BlendRowByWeights(const uint8_t* a, const uint8_t* b, uint8_t* dest, const uint16_t* weights,
                       int32_t pixels, int32_t pixel_bytes);

}  // namespace diamond
