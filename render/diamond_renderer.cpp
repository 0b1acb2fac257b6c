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
constexpr int32_t kPrefetchRows = 2;

enum class SpanOp { kNone, kCopyA, kCopyB, kBlend };

// Collects the spans of one region row and merges neighbours that do the same
// thing, so a row costs a handful of kernel calls rather than one per cell.
class RowSpanWriter {
 public:
  RowSpanWriter(const uint8_t* row_a, const uint8_t* row_b, uint8_t* row_dest, int32_t weight_a,
                int32_t weight_b, const RowKernels& kernels, size_t prefetch_distance)
      : prefetch_distance_(prefetch_distance),
        row_a_(row_a),
        row_b_(row_b),
        row_dest_(row_dest),
        weight_a_(weight_a),
        weight_b_(weight_b),
        blend_(kernels.blend),
        copy_(kernels.copy) {}

  void Add(SpanOp op, int32_t begin, int32_t end) {
    if (begin == end) return;
    if (op == pending_op_ && begin == pending_end_) {
      pending_end_ = end;
      return;
    }
    Flush();
    pending_op_ = op;
    pending_begin_ = begin;
    pending_end_ = end;
  }

  // A later row blends nearly the same columns. Only part of each source row
  // is blended, so the hardware's stream prefetch misses the start of every
  // span; asking for those lines a few rows early keeps the loads from
  // stalling. Never dereferenced, so it is safe past the frame.
  void PrefetchAhead(size_t offset, size_t count) const {
    if (prefetch_distance_ == 0) return;
    for (size_t at = 0; at < count; at += 64) {
      DIAMOND_PREFETCH(row_a_ + prefetch_distance_ + offset + at);
      DIAMOND_PREFETCH(row_b_ + prefetch_distance_ + offset + at);
    }
  }

  void Flush() {
    const size_t offset = static_cast<size_t>(pending_begin_) * kBytesPerPixel;
    const size_t count = static_cast<size_t>(pending_end_ - pending_begin_) * kBytesPerPixel;
    switch (pending_op_) {
      case SpanOp::kCopyA:
        // In place (destination is source A) the copy is already there.
        if (row_dest_ != row_a_) copy_(row_a_ + offset, row_dest_ + offset, count);
        break;
      case SpanOp::kCopyB:
        copy_(row_b_ + offset, row_dest_ + offset, count);
        break;
      case SpanOp::kBlend:
        blend_(row_a_ + offset, row_b_ + offset, row_dest_ + offset, count, weight_a_, weight_b_);
        PrefetchAhead(offset, count);
        break;
      case SpanOp::kNone:
        break;
    }
    pending_op_ = SpanOp::kNone;
    pending_begin_ = pending_end_ = 0;
  }

 private:
  size_t prefetch_distance_;
  const uint8_t* row_a_;
  const uint8_t* row_b_;
  uint8_t* row_dest_;
  int32_t weight_a_;
  int32_t weight_b_;
  BlendRowFunction blend_;
  CopyRowFunction copy_;
  SpanOp pending_op_ = SpanOp::kNone;
  int32_t pending_begin_ = 0;
  int32_t pending_end_ = 0;
};

}  // namespace

void RenderDiamondRegion(const DiamondRegion& region, int32_t percent, int32_t weight_a,
                         int32_t weight_b, const RowKernels& kernels) {
  // First half: the first-half side blends and the rest still shows A.
  // Second half: the first-half side is B already and the rest blends.
  const bool first_half = percent < 50;
  const SpanOp first_side = first_half ? SpanOp::kBlend : SpanOp::kCopyB;
  const SpanOp second_side = first_half ? SpanOp::kCopyA : SpanOp::kBlend;

  const size_t stride = static_cast<size_t>(region.stride);
  int32_t column_start[kBands + 1];
  for (int32_t j = 0; j <= kBands; ++j) column_start[j] = BandStart(region.width, j);

  for (int32_t i = 0; i < kBands; ++i) {
    const int32_t y0 = BandStart(region.height, i);
    const int32_t y1 = BandStart(region.height, i + 1);
    CellRowSplitter cells[kBands];
    for (int32_t j = 0; j < kBands; ++j) {
      cells[j] = CellRowSplitter(DiamondPattern[kBands * i + j], y1 - y0,
                                 column_start[j + 1] - column_start[j]);
    }
    for (int32_t y = y0; y < y1; ++y) {
      const size_t row_offset = static_cast<size_t>(y) * stride;
      const size_t prefetch = y + kPrefetchRows < region.height ? kPrefetchRows * stride : 0;
      RowSpanWriter row(region.src_a + row_offset, region.src_b + row_offset,
                        region.dest + row_offset, weight_a, weight_b, kernels, prefetch);
      for (int32_t j = 0; j < kBands; ++j) {
        const int32_t x0 = column_start[j];
        const FirstHalfSpan span = cells[j].Current();
        row.Add(second_side, x0, x0 + span.begin);
        row.Add(first_side, x0 + span.begin, x0 + span.end);
        row.Add(second_side, x0 + span.end, column_start[j + 1]);
        cells[j].NextRow();
      }
      row.Flush();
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
