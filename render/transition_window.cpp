// SPDX-License-Identifier: MIT
// A window of the transition: the checks, what the progress draws, the end
// points, and the in-between frame handed to the renderer with the kernel
// and stores chosen. The blend without easing is defined here, beside its
// caller, so that the window inlines its end-point decision; the percent
// arithmetic it calls stays out of line in progress.cpp.
#include <limits>

#include "diamond/progress.h"
#include "diamond/transition.h"
#include "diamond_pattern.h"
#include "diamond_renderer.h"
#include "row_sides.h"

namespace diamond {

namespace {

constexpr int32_t kBands = RowBandSplitter::kCells;
// The 8s are one grid: 8 row bands of 8 cells each, one side change per cell
// along a row, and a region the host may send has at least one pixel in each
// band both ways, so that no cell is empty.
static_assert(sizeof kEightCellKinds.kind / sizeof kEightCellKinds.kind[0] == kBands * kBands,
              "the pattern has a cell kind for each band of each row band");
static_assert(kRowSideChanges == kBands, "a row changes side once in each cell");
static_assert(kMinRegionSide == kBands, "the smallest region has one pixel in each band");
constexpr uint32_t kSignBit = 0x80000000u;
constexpr uint32_t kOneBits = 0x3F800000u;

// Values the host should never send are pinned to the nearer end point.
FrameContent ContentOfProgress(uint32_t bits) {
  const uint32_t magnitude = bits & ~kSignBit;
  if (magnitude == 0) return FrameContent::kSourceA;                   // +0.0, -0.0
  if (magnitude > kSingleInfinityBits) return FrameContent::kSourceA;  // NaN
  if ((bits & kSignBit) != 0) return FrameContent::kSourceA;           // below 0
  if (bits >= kOneBits) return FrameContent::kSourceB;                 // 1.0 and above
  return FrameContent::kDiamonds;
}

}  // namespace

FrameBlend detail::BlendOfLinearProgress(uint32_t progress_bits) {
  const FrameContent content = ContentOfProgress(progress_bits);
  if (content != FrameContent::kDiamonds) return FrameBlend{content, false, 0};
  const int32_t percent = ProgressPercent(progress_bits);
  return FrameBlend{content, percent < 50, WeightOfB(percent)};
}

bool WindowFitsPattern(const PatternWindow& window, int32_t width, int32_t height,
                       int32_t pixel_bytes) {
  if (window.pattern_width < kMinRegionSide || window.pattern_height < kMinRegionSide) {
    return false;
  }
  if (pixel_bytes <= 0 ||
      int64_t{window.pattern_width} * pixel_bytes > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  if (window.column_begin < 0 || window.row_begin < 0 || width < 0 || height < 0) return false;
  return int64_t{window.column_begin} + width <= window.pattern_width &&
         int64_t{window.row_begin} + height <= window.pattern_height;
}

int32_t detail::RenderPlainWindow(const TransitionFrames& frames, const PatternWindow& window,
                                  uint32_t progress_bits) {
  if (!WindowFitsPattern(window, frames.width, frames.height, frames.pixel_bytes)) {
    return kRenderRefused;
  }
  if (frames.width == 0 || frames.height == 0) return kRenderDone;
  const FrameBlend blend = detail::BlendOfLinearProgress(progress_bits);
  // Spelled out, not through CopyEndPoint: with the helper the compiler
  // lays out this function, the DLL's drawing call, differently, and the
  // DLL keeps the instructions it was measured and checked with.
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
  // The renderer writes every byte of the window, so there is no pre-fill.
  RenderDiamondWindow(
      frames, window, blend.first_half, blend.weight_b, ChosenRowKernel().function,
      StoresForRegion(window.pattern_width, window.pattern_height, frames.pixel_bytes));
  return kRenderDone;
}

}  // namespace diamond
