/*
 * Out-of-line entry points that forward rows to the inline SSE2 span code.
 */
#include "blend_row.h"
#include "copy_row.h"
#include "diamond_row.h"
#include "spans_sse2.h"

void BlendRow_SSE2(const uint8_t* src_a, const uint8_t* src_b, uint8_t* dst, size_t count,
                   int32_t weight_a, int32_t weight_b) {
  sse2::BlendSpan(src_a, src_b, dst, count, weight_a, weight_b);
}

void CopyRow_SSE2(const uint8_t* src, uint8_t* dst, size_t count) {
  // The buffers must not overlap, since 256 bytes or more go to memcpy.
  sse2::CopySpan(src, dst, count);
}

void DiamondRow_SSE2(const DiamondRow& row) {
  RunDiamondRow(row, sse2::BlendSpan, sse2::CopySpan);
}
