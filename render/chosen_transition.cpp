// SPDX-License-Identifier: MIT
// The 8-bit picture with choices: hard-edged frames from the runs of the
// walk every depth shares, drawn by the row kernels; soft ones from its
// spans, the flat ones drawn by the row kernels and the ramps by the
// weighted kernel.
#include <algorithm>
#include <cstdlib>

#include "chosen_row_walk.h"
#include "chosen_transition_internal.h"
#include "diamond/choices.h"
#include "diamond/kernels.h"
#include "diamond/progress.h"
#include "diamond/transition.h"
#include "diamond_renderer.h"
#include "row_weights.h"
#include "runs_row.h"
#include "soft_row.h"

namespace diamond {

void BlendRowByWeights(const uint8_t* a, const uint8_t* b, uint8_t* dest, const uint16_t* weights,
                       int32_t pixels, int32_t pixel_bytes) {
  ChosenWeightedKernel().weighted_row(
      WeightedRow{a, b, dest, weights, pixels, pixel_bytes, /*stream=*/false});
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

// A row of the frame's blend with the stores chosen for its pattern; its
// pointers, length and sides are the caller's.
DiamondRow RowOfBlend(const FrameBlend& blend, RowStores stores) {
  DiamondRow row{};
  row.first_half = blend.first_half;
  row.weight_b = blend.weight_b;
  row.stream = stores == RowStores::kStreaming;
  row.touch_skipped = stores == RowStores::kOrdinaryTouching;
  return row;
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

// The weights walk and a per-pixel blend over whole rows: any choices. Only
// the tests' path to the weights of every choice; it takes memory for the
// walk and a row's weights, and refuses a frame without it.
int32_t BlendWindowByWeights(const TransitionFrames& frames, const PatternWindow& window,
                             const FrameBlend& blend, const TransitionChoices& choices) {
  const RowOrder order = RowsInAddressOrder(frames);
  RowWeights walk(window, frames.width, choices, blend, window.row_begin + order.first_row,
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

// One row of a hard-edged frame handed to a plain row kernel at most
// kRowSideChanges splits at a time, each part a row of its own that starts
// at a split (or the row's start) and ends at one (or the row's end): for a
// kernel without a runs twin. A kernel reads and writes only its own part,
// so the parts may be made in place (dest == src_a) one after the other.
void DrawRowInParts(const DiamondRow& whole, const uint32_t* splits, int32_t count,
                    DiamondRowFunction render_row) {
  DiamondRow part = whole;
  size_t begin = 0;
  for (int32_t next = 0;;) {
    const int32_t inside = count - next < kRowSideChanges ? count - next : kRowSideChanges;
    const bool last = next + inside >= count;
    const size_t end = last ? whole.bytes : splits[next + inside];
    part.src_a = whole.src_a + begin;
    part.src_b = whole.src_b + begin;
    part.dest = whole.dest + begin;
    part.bytes = end - begin;
    for (int32_t k = 0; k < kRowSideChanges; ++k) {
      part.side_change[k] = k < inside ? splits[next + k] - begin : part.bytes;
    }
    render_row(part);
    if (last) return;
    // The next part starts past the splits inside this one and the one at
    // its end.
    if ((inside + 1) % 2 == 1) part.starts_on_first_side = !part.starts_on_first_side;
    next += inside + 1;
    begin = end;
  }
}

// A row of a hard-edged frame with at most kRowSideChanges splits (a grid
// of 8 cells across the window, or fewer) is the plain kernel's row, the
// splits its changes; with more, the runs kernel takes the whole list in
// one pass rather than the plain kernel a part of at most eight at a time,
// since each part pays an unaligned first and last block of its own.
void DrawRowFromSplits(DiamondRow* row, const uint32_t* splits, int32_t count,
                       DiamondRowFunction render_row, DiamondRunsRowFunction render_runs,
                       bool read_both_sources) {
  if (count > kRowSideChanges && render_runs == nullptr) {
    DrawRowInParts(*row, splits, count, render_row);
    return;
  }
  if (count <= kRowSideChanges) {
    for (int32_t k = 0; k < kRowSideChanges; ++k) {
      row->side_change[k] = k < count ? splits[k] : row->bytes;
    }
    render_row(*row);
    return;
  }
  const DiamondRunsRow runs{row->src_a,
                            row->src_b,
                            row->dest,
                            row->bytes,
                            splits,
                            static_cast<size_t>(count),
                            row->starts_on_first_side,
                            row->first_half,
                            row->weight_b,
                            row->stream,
                            row->touch_skipped,
                            read_both_sources};
  render_runs(runs);
}

// Rows of many runs in a frame this large or larger read both sources
// whole, blending every block (DiamondRunsRow::read_both_sources); smaller
// ones copy the runs that copy. Measured one thread, RGBA, 16 to 64 rings
// (bench/frame_bench.cpp --paired, layout "choices"): up to 1440p, whose
// three frames stay in a 32 MiB cache, the copies are faster, by up to a
// tenth of the floor, as blending costs more than the bytes it would not
// read; from 4K the frames come from memory, where runs that read one
// source and skip the other slowed 16 rings at 8K to 1.6 times the floor,
// and reading both brings it to 1.3 and 32 and 64 rings within 5 % (on an
// AMD EPYC, 32 MiB of L3). Decided on the pattern's size, as the stores
// are, so that every window of a frame draws alike.
constexpr int64_t kReadBothSourcesFrameBytes = int64_t{24} << 20;

bool ReadsBothSourcesWhole(const PatternWindow& window, int32_t pixel_bytes) {
  return int64_t{window.pattern_width} * window.pattern_height * pixel_bytes >=
         kReadBothSourcesFrameBytes;
}

}  // namespace

// Softness 0: every choice but the softness moves lines or swaps sides, and
// a row is still runs of A, of B and of one blend, so the frame is drawn by
// the row kernels and stores of the frame without choices, from the cells'
// splits: by `render_row` alone, or with `render_runs` for rows of many
// splits. The walk of a hard edge needs no memory of its own.
int32_t DrawHardEdgedWindow(const TransitionFrames& frames, const PatternWindow& window,
                            const FrameBlend& blend, const TransitionChoices& choices,
                            DiamondRowFunction render_row, DiamondRunsRowFunction render_runs) {
  const RowOrder order = RowsInAddressOrder(frames);
  ChosenRowWalk walk(window, frames.width, choices, blend, window.row_begin + order.first_row,
                     order.row_step);
  walk.UseSplitLanes(frames.pixel_bytes);
  const RowStores stores =
      StoresForRegion(window.pattern_width, window.pattern_height, frames.pixel_bytes);
  const bool read_both_sources = ReadsBothSourcesWhole(window, frames.pixel_bytes);
  DiamondRow row = RowOfBlend(blend, stores);
  row.bytes = static_cast<size_t>(frames.width) * static_cast<size_t>(frames.pixel_bytes);
  uint32_t splits[kHardRowSplitRoom];
  for (int32_t n = 0, y = order.first_row; n < frames.height; ++n, y += order.row_step) {
    const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * frames.stride;
    row.src_a = frames.src_a + offset;
    row.src_b = frames.src_b + offset;
    row.dest = frames.dest + offset;
    const int32_t count = walk.TakeHardRowSplits(splits, &row.starts_on_first_side);
    DrawRowFromSplits(&row, splits, count, render_row, render_runs, read_both_sources);
  }
  if (row.stream) FenceStreamingStores();
  return kRenderDone;
}

namespace {

// Where a soft row's pieces may start and end: on the destination's cache
// lines when its pixels lie on them (4-byte pixels on a 4-byte boundary),
// so that every piece streams all its lines and no line is written partly
// around the caches and partly through them; anywhere otherwise.
struct PieceGrid {
  int32_t pixels_a_line;  // 1: anywhere
  int32_t phase;          // pixels before the row's first line boundary
  int32_t Down(int32_t x) const { return x - (x + phase) % pixels_a_line; }
  int32_t Up(int32_t x) const { return Down(x + pixels_a_line - 1); }
};
PieceGrid PieceGridOf(const uint8_t* dest, int32_t pixel_bytes) {
  constexpr uintptr_t kLine = 64;
  const uintptr_t address = reinterpret_cast<uintptr_t>(dest);
  if (pixel_bytes != 4 || address % 4 != 0) return PieceGrid{1, 0};
  return PieceGrid{16, static_cast<int32_t>(address % kLine / 4)};
}

// The row's pieces that need weights: each ramp widened to the grid, and
// those that then touch joined. Returns how many, at most one a ramp.
int32_t WeightedPieces(const SoftSpan* spans, int32_t count, int32_t width, const PieceGrid& grid,
                       int32_t* begins, int32_t* ends) {
  int32_t pieces = 0;
  for (int32_t k = 0; k < count; ++k) {
    if (spans[k].kind != SoftSpanKind::kRamp) continue;
    const int32_t begin = std::max(grid.Down(spans[k].begin), 0);
    const int32_t end = std::min(grid.Up(spans[k].end), width);
    if (pieces > 0 && begin <= ends[pieces - 1]) {
      ends[pieces - 1] = std::max(ends[pieces - 1], end);
      continue;
    }
    begins[pieces] = begin;
    ends[pieces] = end;
    ++pieces;
  }
  return pieces;
}

// Columns [begin, end) of a soft row, all on flat spans, as one row of the
// row kernels: their copies and blends, the side changing where the spans
// do. `next` is the first span that ends past `begin`, and is moved on.
void DrawFlatPiece(const DiamondRow& row, const SoftSpan* spans, int32_t* next, int32_t begin,
                   int32_t end, int32_t pixel_bytes, DiamondRowFunction render_row) {
  if (begin >= end) return;
  const size_t offset = static_cast<size_t>(begin) * static_cast<size_t>(pixel_bytes);
  DiamondRow part = row;
  part.src_a += offset;
  part.src_b += offset;
  part.dest += offset;
  part.bytes = static_cast<size_t>(end - begin) * static_cast<size_t>(pixel_bytes);
  int32_t k = *next;
  while (spans[k].end <= begin) ++k;
  part.starts_on_first_side = spans[k].kind == SoftSpanKind::kFirstSide;
  uint32_t changes[kMaxSoftSpans];
  int32_t count = 0;
  for (; spans[k].end < end; ++k) {
    changes[count++] =
        static_cast<uint32_t>(spans[k].end - begin) * static_cast<uint32_t>(pixel_bytes);
  }
  *next = k;
  DrawRowInParts(part, changes, count, render_row);
}

// Columns [begin, end) of a soft row with a ramp among them: their weights
// formed a chunk at a time on the stack (a flat span's one weight, a ramp's
// by the weights kernel) and blended by the weighted kernel. Chunks after
// the first start on the grid.
void DrawWeightedPiece(const DiamondRow& row, const SoftSpan* spans, int32_t* next, int32_t begin,
                       int32_t end, const RampFrame& ramp_frame, const SideWeights& sides,
                       int32_t pixel_bytes, const PieceGrid& grid, const WeightedKernel& soft) {
  alignas(64) uint16_t weights[kWeightChunk];
  const size_t unit = static_cast<size_t>(pixel_bytes);
  int32_t k = *next;
  for (int32_t from = begin; from < end;) {
    const int32_t to = std::min(grid.Down(from + kWeightChunk), end);
    const size_t offset = static_cast<size_t>(from) * unit;
    // From memory, the chunk's sources are read while its weights are formed.
    if (row.stream) {
      const size_t bytes = static_cast<size_t>(to - from) * unit;
      FetchSourceLines(row.src_a + offset, bytes);
      FetchSourceLines(row.src_b + offset, bytes);
    }
    while (spans[k].end <= from) ++k;
    for (int32_t at = from, j = k; at < to; ++j) {
      const SoftSpan& span = spans[j];
      const int32_t stop = std::min(span.end, to);
      if (span.kind == SoftSpanKind::kRamp) {
        soft.ramp_weights(ramp_frame, span.ramp, at - span.begin, stop - at, weights + (at - from));
      } else {
        const bool first = span.kind == SoftSpanKind::kFirstSide;
        std::fill(weights + (at - from), weights + (stop - from),
                  static_cast<uint16_t>(first ? sides.first_side : sides.other_side));
      }
      at = stop;
    }
    soft.weighted_row(WeightedRow{row.src_a + offset, row.src_b + offset, row.dest + offset,
                                  weights, to - from, pixel_bytes, row.stream});
    from = to;
  }
  *next = k;
}

// One soft row: the pieces that need weights, and the flat ones between
// them.
void DrawSoftRow(const DiamondRow& row, const SoftSpan* spans, int32_t count, int32_t width,
                 const ChosenRowWalk& walk, int32_t pixel_bytes, DiamondRowFunction render_row,
                 const WeightedKernel& soft) {
  const PieceGrid grid = PieceGridOf(row.dest, pixel_bytes);
  int32_t begins[kMaxSoftSpans];
  int32_t ends[kMaxSoftSpans];
  const int32_t pieces = WeightedPieces(spans, count, width, grid, begins, ends);
  int32_t next = 0;
  int32_t at = 0;
  for (int32_t p = 0; p < pieces; ++p) {
    DrawFlatPiece(row, spans, &next, at, begins[p], pixel_bytes, render_row);
    DrawWeightedPiece(row, spans, &next, begins[p], ends[p], walk.ramp_frame, walk.sides,
                      pixel_bytes, grid, soft);
    at = ends[p];
  }
  DrawFlatPiece(row, spans, &next, at, width, pixel_bytes, render_row);
}

}  // namespace

// Softness above 0: each row's flat stretches drawn by the row kernels, as
// a hard edge's runs are, and its ramps (widened to whole cache lines) by
// the weighted kernel, with the stores of the frame without choices.
// Nothing is allocated.
int32_t DrawSoftWindow(const TransitionFrames& frames, const PatternWindow& window,
                       const FrameBlend& blend, const TransitionChoices& choices,
                       DiamondRowFunction render_row, const WeightedKernel& soft) {
  const RowOrder order = RowsInAddressOrder(frames);
  ChosenRowWalk walk(window, frames.width, choices, blend, window.row_begin + order.first_row,
                     order.row_step);
  const RowStores stores =
      StoresForRegion(window.pattern_width, window.pattern_height, frames.pixel_bytes);
  DiamondRow row = RowOfBlend(blend, stores);
  SoftSpan spans[kMaxSoftSpans];
  for (int32_t n = 0, y = order.first_row; n < frames.height; ++n, y += order.row_step) {
    const ptrdiff_t offset = static_cast<ptrdiff_t>(y) * frames.stride;
    row.src_a = frames.src_a + offset;
    row.src_b = frames.src_b + offset;
    row.dest = frames.dest + offset;
    const int32_t count = walk.TakeSoftRowSpans(spans);
    DrawSoftRow(row, spans, count, frames.width, walk, frames.pixel_bytes, render_row, soft);
  }
  if (row.stream) FenceStreamingStores();
  return kRenderDone;
}

int32_t RenderWindowByWeights(const TransitionFrames& frames, const PatternWindow& window,
                              uint32_t progress_bits, const TransitionChoices& choices) {
  FrameBlend blend{};
  const int32_t started = StartChosenFrame(frames, window, progress_bits, choices, &blend);
  if (started != 0) return started;
  return BlendWindowByWeights(frames, window, blend, choices);
}

int32_t RenderHardEdgedWindowInParts(const TransitionFrames& frames, const PatternWindow& window,
                                     uint32_t progress_bits, const TransitionChoices& choices) {
  FrameBlend blend{};
  const int32_t started = StartChosenFrame(frames, window, progress_bits, choices, &blend);
  if (started != 0) return started;
  return DrawHardEdgedWindow(frames, window, blend, choices, ChosenRowKernel().function, nullptr);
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
  if (choices.softness == 0) {
    return DrawHardEdgedWindow(frames, window, blend, choices, ChosenRowKernel().function,
                               ChosenRunsRowKernel());
  }
  return DrawSoftWindow(frames, window, blend, choices, ChosenRowKernel().function,
                        ChosenWeightedKernel());
}

}  // namespace diamond
