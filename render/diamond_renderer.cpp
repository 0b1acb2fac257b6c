#include "diamond_renderer.h"

#if defined(__SSE__) || defined(_M_IX86) || defined(_M_X64) || defined(__x86_64__)
#include <xmmintrin.h>
#define DIAMOND_PREFETCH(address) _mm_prefetch(reinterpret_cast<const char*>(address), _MM_HINT_T0)
#else
#define DIAMOND_PREFETCH(address) ((void)(address))
#endif

#include "cell_geometry.h"
#include "diamond_pattern.h"

namespace {

constexpr int32_t kBytesPerPixel = 3;
constexpr int32_t kBands = 8;
constexpr size_t kPrefetchRows = 2;
// Below this many bytes a frame stays in the caches and prefetching only
// costs instructions.
constexpr size_t kPrefetchFrameBytes = size_t{1} << 20;

enum class SpanOp { kCopyA, kCopyB, kBlend };

// Writes the runs of one region row, each with one kernel call.
class RowWriter {
 public:
  RowWriter(const DiamondRegion& region, const RowKernels& kernels, int32_t weight_a,
            int32_t weight_b)
      : region_(region),
        kernels_(kernels),
        weight_a_(weight_a),
        weight_b_(weight_b),
        prefetch_(stride() * static_cast<size_t>(region.height) >= kPrefetchFrameBytes) {}

  void StartRow(int32_t y) {
    const size_t offset = static_cast<size_t>(y) * stride();
    row_a_ = region_.src_a + offset;
    row_b_ = region_.src_b + offset;
    row_dest_ = region_.dest + offset;
    prefetch_distance_ =
        y + kPrefetchRows < static_cast<size_t>(region_.height) ? kPrefetchRows * stride() : 0;
  }

  void Run(SpanOp op, int32_t begin, int32_t end) const {
    const size_t offset = static_cast<size_t>(begin) * kBytesPerPixel;
    const size_t count = static_cast<size_t>(end - begin) * kBytesPerPixel;
    switch (op) {
      case SpanOp::kCopyA:
        // In place (destination is source A) the copy is already there.
        if (row_dest_ != row_a_) kernels_.copy(row_a_ + offset, row_dest_ + offset, count);
        break;
      case SpanOp::kCopyB:
        kernels_.copy(row_b_ + offset, row_dest_ + offset, count);
        break;
      case SpanOp::kBlend:
        kernels_.blend(row_a_ + offset, row_b_ + offset, row_dest_ + offset, count, weight_a_,
                       weight_b_);
        PrefetchAhead(offset, count);
        break;
    }
  }

 private:
  size_t stride() const { return static_cast<size_t>(region_.stride); }

  // A later row blends nearly the same columns. Only part of each source row
  // is blended, so the hardware's stream prefetch misses the start of every
  // run; asking for those lines a few rows early keeps the loads from
  // stalling. A prefetch never faults, but it stays inside the region anyway.
  void PrefetchAhead(size_t offset, size_t count) const {
    if (prefetch_distance_ == 0) return;
    for (size_t at = 0; at < count; at += 64) {
      DIAMOND_PREFETCH(row_a_ + prefetch_distance_ + offset + at);
      DIAMOND_PREFETCH(row_b_ + prefetch_distance_ + offset + at);
    }
  }

  const DiamondRegion& region_;
  const RowKernels& kernels_;
  int32_t weight_a_;
  int32_t weight_b_;
  bool prefetch_;
  const uint8_t* row_a_ = nullptr;
  const uint8_t* row_b_ = nullptr;
  uint8_t* row_dest_ = nullptr;
  size_t prefetch_distance_ = 0;
};

}  // namespace

void RenderDiamondRegion(const DiamondRegion& region, int32_t percent, int32_t weight_a,
                         int32_t weight_b, const RowKernels& kernels) {
  // First half: the first-half side blends and the rest still shows A.
  // Second half: the first-half side is B already and the rest blends.
  const bool first_half = percent < 50;
  const SpanOp first_side = first_half ? SpanOp::kBlend : SpanOp::kCopyB;
  const SpanOp second_side = first_half ? SpanOp::kCopyA : SpanOp::kBlend;

  int32_t column_start[kBands + 1];
  for (int32_t j = 0; j <= kBands; ++j) column_start[j] = BandStart(region.width, j);

  RowWriter writer(region, kernels, weight_a, weight_b);
  for (int32_t i = 0; i < kBands; ++i) {
    const int32_t y0 = BandStart(region.height, i);
    const int32_t y1 = BandStart(region.height, i + 1);
    CellRowSplitter cells[kBands];
    for (int32_t j = 0; j < kBands; ++j) {
      cells[j] = CellRowSplitter(DiamondPattern[kBands * i + j], y1 - y0,
                                 column_start[j + 1] - column_start[j]);
    }
    // The row's runs alternate between the sides at each cell's split column
    // (see RowBandsAlternate), starting with the side of the first cell's
    // first columns.
    const bool starts_on_first_side = FirstHalfIsPrefix(DiamondPattern[kBands * i]);
    for (int32_t y = y0; y < y1; ++y) {
      writer.StartRow(y);
      bool on_first_side = starts_on_first_side;
      int32_t run_start = 0;
      for (int32_t j = 0; j <= kBands; ++j) {
        const int32_t run_end = j < kBands ? column_start[j] + cells[j].Split() : region.width;
        if (run_end > run_start) {
          writer.Run(on_first_side ? first_side : second_side, run_start, run_end);
        }
        run_start = run_end;
        on_first_side = !on_first_side;
      }
      for (CellRowSplitter& cell : cells) cell.NextRow();
    }
  }
}

int32_t RenderDiamondCells(const uint8_t* lpSrcA, const uint8_t* lpSrcB, uint8_t* lpDest,
                           int32_t nWidth, int32_t nHeight, int32_t nPercent,
                           int32_t nBytesPerPixel, int32_t nWeightA, int32_t nWeightB,
                           int32_t nStride) {
  // The host's frames are always 24-bit; the blends and copies assume 3 bytes.
  (void)nBytesPerPixel;
  const DiamondRegion region{lpSrcA, lpSrcB, lpDest, nWidth, nHeight, nStride};
  RenderDiamondRegion(region, nPercent, nWeightA, nWeightB, ChosenRowKernels());
  return 1;
}
