// SPDX-License-Identifier: MIT
#include "transition_window.h"

#include <limits>

#include "diamond_pattern.h"
#include "frame_copy.h"

namespace {

constexpr int32_t kBands = RowBandSplitter::kCells;
// The 8s are one grid: 8 row bands of 8 cells each, one side change per cell
// along a row, and a region the host may send has at least one pixel in each
// band both ways, so that no cell is empty.
static_assert(sizeof DiamondPattern / sizeof DiamondPattern[0] == kBands * kBands,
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

FrameBlend BlendOfProgress(uint32_t progress_bits) {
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

int32_t RenderTransitionWindow(const TransitionFrames& frames, const PatternWindow& window,
                               uint32_t progress_bits) {
  if (!WindowFitsPattern(window, frames.width, frames.height, frames.pixel_bytes)) {
    return kRenderRefused;
  }
  if (frames.width == 0 || frames.height == 0) return kRenderDone;
  const FrameBlend blend = BlendOfProgress(progress_bits);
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

WindowRowSides::WindowRowSides(const PatternWindow& window, int32_t window_width, int32_t first_row,
                               int32_t row_step, int32_t unit_bytes)
    : pattern_height_(window.pattern_height),
      row_(first_row),
      row_step_(row_step < 0 ? -1 : +1),
      unit_bytes_(unit_bytes),
      window_begin_(static_cast<size_t>(window.column_begin) * static_cast<size_t>(unit_bytes)),
      window_end_(static_cast<size_t>(int64_t{window.column_begin} + window_width) *
                  static_cast<size_t>(unit_bytes)),
      clips_(window.column_begin != 0 || window_width != window.pattern_width) {
  for (int32_t j = 0; j <= kBands; ++j) column_start_[j] = BandStart(window.pattern_width, j);
}

// The splitters of the band that holds `row`, started at that row: the
// slopes are worked out once a band, and no row before it is stepped.
void WindowRowSides::StartBand(int32_t row) {
  int32_t band = 0;
  while (band < kBands - 1 && row >= BandStart(pattern_height_, band + 1)) ++band;
  const int32_t y0 = BandStart(pattern_height_, band);
  const int32_t y1 = BandStart(pattern_height_, band + 1);
  const int32_t* kinds = &DiamondPattern[kBands * band];
  cells_ = RowBandSplitter(kinds, y1 - y0, column_start_, unit_bytes_, row - y0, row_step_);
  rows_left_in_band_ = row_step_ > 0 ? y1 - row : row - y0 + 1;
  // The row's runs alternate between the sides at each cell's split column
  // (see RowBandsAlternate), starting with the side of the first cell's
  // first columns.
  starts_on_first_side_ = FirstHalfIsPrefix(kinds[0]);
}
