// SPDX-License-Identifier: MIT
#pragma once

// The transition: the three frames of one call, the window of the pattern a
// call draws, and what a call returns. A at progress 0, B at 1, and in
// between B fading in through concentric diamonds, the same bytes for any
// split of a frame into windows.

#include <cstddef>
#include <cstdint>

namespace diamond {

// What the drawing calls return. The values are those the DLL hands its host,
// so that its frame job passes the renderer's answer straight through.
constexpr int32_t kRenderDone = 1;
constexpr int32_t kRenderRefused = -100;
// A host layer's answer when it needs memory the system did not give (a copy
// of B to draw over B): nothing written. The renderer itself needs none for
// any frame, with or without choices.
constexpr int32_t kRenderOutOfMemory = -101;

// The smallest region with diamonds: one pixel in each of the pattern's 8
// bands both ways. Smaller regions are refused.
constexpr int32_t kMinRegionSide = 8;

// What one sample of a pixel is: a byte, a 16-bit unsigned integer or a
// single-precision float, in the machine's byte order. A blended sample is
// (w * b + (256 - w) * a + 128) >> 8 at 8 and 16 bits, and
// ((256 - w) * a + w * b) / 256 in double precision rounded once to float,
// in the default floating-point state whatever the caller's thread has set.
enum class SampleType : int32_t { kByte, kShort, kFloat };

// The bytes of one sample of this type.
constexpr int32_t SampleBytes(SampleType sample) {
  return sample == SampleType::kShort ? 2 : sample == SampleType::kFloat ? 4 : 1;
}

// The region to draw, in each of the three frames. Pixel (x, y) of the region
// lies y * stride + pixel_bytes * x bytes after each pointer; y counts rows in
// memory order. A top-down frame passes its last row and a negative stride to
// be drawn exactly as a bottom-up one. All bytes of a pixel are treated
// alike, so their order is the host's affair.
struct TransitionFrames {
  const uint8_t* src_a;  // A, the outgoing clip
  const uint8_t* src_b;  // B, the incoming clip
  uint8_t* dest;         // may equal src_a; must not overlap src_b otherwise
  int32_t width;         // pixels, at least 8 for a whole region; a row is below 2^31 bytes
  int32_t height;        // rows, at least 8 for a whole region
  ptrdiff_t stride;
  int32_t pixel_bytes;  // any size: 3 for a DIB, 4 for RGBA; 8 for 16-bit RGBA
  // Wider samples: pixel_bytes is a whole number of them, and end points
  // and the sides that do not blend are copied bit for bit (NaNs and -0 too).
  SampleType sample = SampleType::kByte;
};

// Where a window lies in the pattern. The diamonds are laid over a region of
// pattern_width x pattern_height pixels (each at least 8); the window is the
// rows [row_begin, row_begin + frames.height) and columns
// [column_begin, column_begin + frames.width) of that region, in the
// region's own row order (row 0 = the row the pattern calls its first).
struct PatternWindow {
  int32_t pattern_width;
  int32_t pattern_height;
  int32_t column_begin;
  int32_t row_begin;
};

// The transition's choices, in the pattern's own terms: softness of the ring
// edges, which ring goes first, how many cells across, the centre the
// diamonds grow from, and the easing of the progress. Integers only, checked
// by ChoicesAreValid; the hosts' own values (fractions, counts, a picture's
// top-down centre) become these in host_shared/. Every rule is decided once
// per frame, so no caller's floating-point state matters and every product
// gives the same bytes. At the defaults the picture is exactly the one
// without choices, drawn by the same code.
enum class TransitionEasing : int32_t { kLinear = 0, kIn = 1, kOut = 2, kInOut = 3 };

constexpr int32_t kMaxSoftness = 256;  // softness in 256ths of one ring's width
constexpr int32_t kMinCells = 8;       // cells across each way: even, 8 to kMaxCells
constexpr int32_t kMaxCells = 64;
constexpr int32_t kCentreScale = 65536;  // centre in 65536ths of the pattern's width, height
constexpr int32_t kFullWeight = 256;     // weight of B in 256ths: 256 is B itself

struct TransitionChoices {
  int32_t softness = 0;      // 0..kMaxSoftness; 0 is the hard edge
  bool outer_first = false;  // true: every cell's two sides swap roles
  int32_t cells = kMinCells;
  // 0..kCentreScale, in the pattern's own row order (row 0 = its first row
  // in memory order). A top-down host's centre counts from the picture's
  // top: host_shared/ turns it into this (PictureChoices).
  int32_t centre_x = kCentreScale / 2;
  int32_t centre_y = kCentreScale / 2;
  TransitionEasing easing = TransitionEasing::kLinear;
};

// Inline, so that a caller passing no choices decides at compile time.
constexpr bool ChoicesAreDefault(const TransitionChoices& choices) {
  const TransitionChoices defaults;
  return choices.softness == defaults.softness && choices.outer_first == defaults.outer_first &&
         choices.cells == defaults.cells && choices.centre_x == defaults.centre_x &&
         choices.centre_y == defaults.centre_y && choices.easing == defaults.easing;
}

// Whether every value is in its range (cells even): what the drawing calls
// and the walk need.
bool ChoicesAreValid(const TransitionChoices& choices);

// The paths behind the drawing calls below, not called by the hosts: the
// 8-bit frame without choices, the 8-bit frame with any choices (which turns
// to the first at the defaults, and to the row kernels wherever the edges
// are hard), and the 16-bit and float frames with or without choices. Kept
// apart so that a caller passing 8-bit frames and no choices links the
// first alone, with no test of its own.
namespace detail {
int32_t RenderDepthWindow(const TransitionFrames& frames, const PatternWindow& window,
                          uint32_t progress_bits, const TransitionChoices& choices);
int32_t RenderPlainWindow(const TransitionFrames& frames, const PatternWindow& window,
                          uint32_t progress_bits);
int32_t RenderPlainTransition(const TransitionFrames& frames, uint32_t progress_bits);
int32_t RenderWindowWithChoices(const TransitionFrames& frames, const PatternWindow& window,
                                uint32_t progress_bits, const TransitionChoices& choices);
}  // namespace detail

// Draws the window: for every pixel of it, exactly the byte(s) the whole-region
// RenderTransition would write there (end points: A or B copied; in between
// the diamond frame), and nothing else. `frames` point at the window's first
// pixel (pattern column column_begin, pattern row row_begin); frames.width and
// frames.height are the window's size (0 allowed: nothing drawn; sizes under 8
// are fine for a window); frames.stride steps one pattern row (may be
// negative). Rows are visited in ascending address order whatever the
// stride's sign. Returns kRenderRefused, writing nothing, for a pattern
// under 8 x 8, a pattern row of 2^31 bytes or more, a window not inside
// the pattern, choices that are not valid (ChoicesAreValid), or a pixel
// that is not a whole number of its samples; kRenderDone otherwise. No
// frame needs memory: a hard-edged one (softness 0) is drawn by the row
// kernels, a soft one's flat stretches by the row kernels and its ramps by
// the weighted kernel, every buffer on the stack.
//
// Windows that do not overlap may be drawn at the same time on different
// threads. Streaming stores are chosen by the size of the whole pattern, as
// its windows are drawn together.
inline int32_t RenderTransitionWindow(const TransitionFrames& frames, const PatternWindow& window,
                                      uint32_t progress_bits,
                                      const TransitionChoices& choices = {}) {
  if (frames.sample != SampleType::kByte) {
    return detail::RenderDepthWindow(frames, window, progress_bits, choices);
  }
  if (ChoicesAreDefault(choices)) return detail::RenderPlainWindow(frames, window, progress_bits);
  return detail::RenderWindowWithChoices(frames, window, progress_bits, choices);
}

// The whole region at once: exactly A at +-0.0, below 0 and NaN; exactly B
// at 1.0 and above; the diamond frame in between, for any pixel size, sample
// type and row direction (16-bit and float frames through their own row
// kernels, on the same row sides and stores). Writes only width *
// pixel_bytes bytes of each of the height rows of the destination. Returns
// kRenderRefused, writing nothing, for a region smaller than kMinRegionSide
// either way, and as RenderTransitionWindow otherwise.
inline int32_t RenderTransition(const TransitionFrames& frames, uint32_t progress_bits,
                                const TransitionChoices& choices = {}) {
  const PatternWindow whole{frames.width, frames.height, 0, 0};
  if (frames.sample != SampleType::kByte) {
    return detail::RenderDepthWindow(frames, whole, progress_bits, choices);
  }
  if (ChoicesAreDefault(choices)) return detail::RenderPlainTransition(frames, progress_bits);
  return detail::RenderWindowWithChoices(frames, whole, progress_bits, choices);
}

// Whether the window lies inside a pattern the renderer can draw: the checks
// of RenderTransitionWindow, for callers that split a frame themselves.
bool WindowFitsPattern(const PatternWindow& window, int32_t width, int32_t height,
                       int32_t pixel_bytes);

// The band split every host that draws a frame on several threads uses:
// the first row of band `band` (0 to bands) when `rows` rows (0 or more) are
// split into `bands` bands (1 or more) as evenly as integers allow. Band
// sizes differ by at most one row, and with more bands than rows some are
// empty. Which thread draws which rows never changes a byte.
constexpr int64_t RowBandStart(int64_t rows, int64_t bands, int64_t band) {
  return rows * band / bands;
}

}  // namespace diamond
