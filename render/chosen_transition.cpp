// SPDX-License-Identifier: MIT
// The 8-bit picture with choices: hard-edged frames from the runs of the
// walk every depth shares, drawn by the row kernels; soft ones from its
// weights, blended a pixel at a time.
#include <cstdlib>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define DIAMOND_CHOSEN_SSE2 1
#else
#define DIAMOND_CHOSEN_SSE2 0
#endif

#include "chosen_row_walk.h"
#include "chosen_transition_internal.h"
#include "diamond/choices.h"
#include "diamond/kernels.h"
#include "diamond/progress.h"
#include "diamond/transition.h"
#include "diamond_renderer.h"

namespace diamond {

namespace {

void BlendPixelsByWeights(const uint8_t* a, const uint8_t* b, uint8_t* dest,
                          const uint16_t* weights, int32_t pixels, int32_t pixel_bytes) {
  for (int32_t x = 0; x < pixels; ++x) {
    const uint32_t w = weights[x];
    for (int32_t k = 0; k < pixel_bytes; ++k) {
      const size_t at = static_cast<size_t>(x) * static_cast<size_t>(pixel_bytes) + k;
      dest[at] = static_cast<uint8_t>((w * b[at] + (kFullWeight - w) * a[at] + 128) >> 8);
    }
  }
}

#if DIAMOND_CHOSEN_SSE2

// Four 4-byte pixels at a time in 16-bit lanes: w * b + (256 - w) * a + 128
// is at most 255 * 256 + 128, so it fits a lane, and the shift and the pack
// give exactly the byte the scalar rule gives.
int32_t BlendFourBytePixels(const uint8_t* a, const uint8_t* b, uint8_t* dest,
                            const uint16_t* weights, int32_t pixels) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(kFullWeight);
  const __m128i half = _mm_set1_epi16(128);
  int32_t x = 0;
  for (; x + 4 <= pixels; x += 4) {
    const size_t at = static_cast<size_t>(x) * 4;
    // w0 w1 w2 w3 -> w0 x4, w1 x4 | w2 x4, w3 x4.
    const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights + x));
    const __m128i pairs = _mm_unpacklo_epi16(four, four);  // w0 w0 w1 w1 w2 w2 w3 w3
    const __m128i w_low = _mm_unpacklo_epi32(pairs, pairs);
    const __m128i w_high = _mm_unpackhi_epi32(pairs, pairs);
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at));
    const auto blend = [&](__m128i w, __m128i a16, __m128i b16) {
      const __m128i sum = _mm_add_epi16(
          _mm_add_epi16(_mm_mullo_epi16(w, b16), _mm_mullo_epi16(_mm_sub_epi16(full, w), a16)),
          half);
      return _mm_srli_epi16(sum, 8);
    };
    const __m128i low = blend(w_low, _mm_unpacklo_epi8(va, zero), _mm_unpacklo_epi8(vb, zero));
    const __m128i high = blend(w_high, _mm_unpackhi_epi8(va, zero), _mm_unpackhi_epi8(vb, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + at), _mm_packus_epi16(low, high));
  }
  return x;
}

#endif

}  // namespace

void BlendRowByWeights(const uint8_t* a, const uint8_t* b, uint8_t* dest, const uint16_t* weights,
                       int32_t pixels, int32_t pixel_bytes) {
  int32_t done = 0;
#if DIAMOND_CHOSEN_SSE2
  if (pixel_bytes == 4) done = BlendFourBytePixels(a, b, dest, weights, pixels);
#endif
  const size_t offset = static_cast<size_t>(done) * static_cast<size_t>(pixel_bytes);
  BlendPixelsByWeights(a + offset, b + offset, dest + offset, weights + done, pixels - done,
                       pixel_bytes);
}

namespace {

// Rows in ascending address order whatever the stride's sign, as the
// renderer without choices walks them.
struct RowOrder {
  int32_t first_row;
  int32_t row_step;
};
RowOrder RowsInAddressOrder(const TransitionFrames& frames) {
  if (frames.stride < 0) return RowOrder{frames.height - 1, -1};
  return RowOrder{0, +1};
}

// What every path checks first: kRenderRefused for a job it cannot draw,
// kRenderDone when nothing is left to draw (an empty window, or an end
// point copied), and 0 with the blend of an in-between frame.
int32_t StartChosenFrame(const TransitionFrames& frames, const PatternWindow& window,
                         uint32_t progress_bits, const TransitionChoices& choices,
                         FrameBlend* blend) {
  if (!WindowFitsPattern(window, frames.width, frames.height, frames.pixel_bytes) ||
      !ChoicesAreValid(choices)) {
    return kRenderRefused;
  }
  if (frames.width == 0 || frames.height == 0) return kRenderDone;
  *blend = BlendOfProgress(progress_bits, choices);
  return CopyEndPoint(*blend, frames) ? kRenderDone : 0;
}

// The weights walk and a per-pixel blend: any choices, a soft edge among
// them. Needs memory for the walk and a row's weights.
int32_t BlendWindowByWeights(const TransitionFrames& frames, const PatternWindow& window,
                             const FrameBlend& blend, const TransitionChoices& choices) {
  const RowOrder order = RowsInAddressOrder(frames);
  ChosenRowWeights walk(window, frames.width, choices, blend, window.row_begin + order.first_row,
                        order.row_step);
  uint16_t* weights =
      static_cast<uint16_t*>(std::malloc(static_cast<size_t>(frames.width) * sizeof *weights));
  if (!walk.Ready() || weights == nullptr) {
    std::free(weights);
    return kRenderOutOfMemory;
  }
  for (int32_t n = 0, y = order.first_row; n < frames.height; ++n, y += order.row_step) {
    const ptrdiff_t offset = y * frames.stride;
    walk.TakeRow(weights);
    BlendRowByWeights(frames.src_a + offset, frames.src_b + offset, frames.dest + offset, weights,
                      frames.width, frames.pixel_bytes);
  }
  std::free(weights);
  return kRenderDone;
}

// Easing moves no line: it changes only which percent a frame draws.
bool OnlyEasingChosen(const TransitionChoices& choices) {
  TransitionChoices linear = choices;
  linear.easing = TransitionEasing::kLinear;
  return ChoicesAreDefault(linear);
}

// One row of a hard-edged frame: its runs handed to the row kernel at most
// kRowSideChanges changes at a time, each part a row of its own that starts
// at a change (or the row's start) and ends at one (or the row's end). A
// kernel reads and writes only its own part, so the parts may be made in
// place (dest == src_a) one after the other.
void DrawRowInParts(const DiamondRow& whole, const int32_t* changes, int32_t count,
                    int32_t pixel_bytes, DiamondRowFunction render_row) {
  DiamondRow part = whole;
  size_t begin = 0;
  for (int32_t next = 0;;) {
    const int32_t inside = count - next < kRowSideChanges ? count - next : kRowSideChanges;
    const bool last = next + inside >= count;
    const size_t end =
        last ? whole.bytes : static_cast<size_t>(changes[next + inside]) * pixel_bytes;
    part.src_a = whole.src_a + begin;
    part.src_b = whole.src_b + begin;
    part.dest = whole.dest + begin;
    part.bytes = end - begin;
    for (int32_t k = 0; k < kRowSideChanges; ++k) {
      part.side_change[k] =
          k < inside ? static_cast<size_t>(changes[next + k]) * pixel_bytes - begin : part.bytes;
    }
    render_row(part);
    if (last) return;
    // The next part starts past the changes inside this one and the one at
    // its end.
    if ((inside + 1) % 2 == 1) part.starts_on_first_side = !part.starts_on_first_side;
    next += inside + 1;
    begin = end;
  }
}

// Softness 0: every choice but the softness moves lines or swaps sides, and
// a row is still runs of A, of B and of one blend, so the frame is drawn by
// the row kernels and stores of the frame without choices, from the runs of
// the walk. The walk of a hard edge needs no memory of its own.
int32_t DrawHardEdgedWindow(const TransitionFrames& frames, const PatternWindow& window,
                            const FrameBlend& blend, const TransitionChoices& choices) {
  const RowOrder order = RowsInAddressOrder(frames);
  ChosenRowWalk walk(window, frames.width, choices, blend, window.row_begin + order.first_row,
                     order.row_step);
  const RowStores stores =
      StoresForRegion(window.pattern_width, window.pattern_height, frames.pixel_bytes);
  const DiamondRowFunction render_row = ChosenRowKernel().function;
  DiamondRow row{};
  row.bytes = static_cast<size_t>(frames.width) * static_cast<size_t>(frames.pixel_bytes);
  row.first_half = blend.first_half;
  row.weight_b = blend.weight_b;
  row.stream = stores == RowStores::kStreaming;
  row.touch_skipped = stores == RowStores::kOrdinaryTouching;
  int32_t changes[kMaxHardRowChanges];
  for (int32_t n = 0, y = order.first_row; n < frames.height; ++n, y += order.row_step) {
    const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * frames.stride;
    row.src_a = frames.src_a + offset;
    row.src_b = frames.src_b + offset;
    row.dest = frames.dest + offset;
    const int32_t count = walk.TakeHardRowChanges(changes, &row.starts_on_first_side);
    DrawRowInParts(row, changes, count, frames.pixel_bytes, render_row);
  }
  if (row.stream) FenceStreamingStores();
  return kRenderDone;
}

}  // namespace

int32_t RenderWindowByWeights(const TransitionFrames& frames, const PatternWindow& window,
                              uint32_t progress_bits, const TransitionChoices& choices) {
  FrameBlend blend{};
  const int32_t started = StartChosenFrame(frames, window, progress_bits, choices, &blend);
  if (started != 0) return started;
  return BlendWindowByWeights(frames, window, blend, choices);
}

int32_t detail::RenderWindowWithChoices(const TransitionFrames& frames, const PatternWindow& window,
                                        uint32_t progress_bits, const TransitionChoices& choices) {
  if (ChoicesAreDefault(choices)) return RenderPlainWindow(frames, window, progress_bits);
  FrameBlend blend{};
  const int32_t started = StartChosenFrame(frames, window, progress_bits, choices, &blend);
  if (started != 0) return started;
  // Easing alone is the plain pattern at the eased percent, drawn by the
  // same row kernels and stores as a frame without choices.
  if (OnlyEasingChosen(choices)) {
    RenderDiamondWindow(
        frames, window, blend.first_half, blend.weight_b, ChosenRowKernel().function,
        StoresForRegion(window.pattern_width, window.pattern_height, frames.pixel_bytes));
    return kRenderDone;
  }
  if (choices.softness == 0) return DrawHardEdgedWindow(frames, window, blend, choices);
  return BlendWindowByWeights(frames, window, blend, choices);
}

}  // namespace diamond
