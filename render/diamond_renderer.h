#pragma once

#include <cstddef>
#include <cstdint>

#include "diamond_row.h"

// One in-between frame of the diamond transition.
//
// The three pointers point at the region's first pixel in each frame; pixel
// (x, y) lies y * nStride + 3 * x bytes after it. Only the 3 * nWidth bytes of
// each of the nHeight region rows of the destination are written, each byte
// once, and every one of them: the side that does not change yet is copied
// (from A in the first half, from B in the second), so the caller needs no
// pre-fill. nPercent < 50 is the first half. nBytesPerPixel must be 3.
// lpDest may equal lpSrcA but must not overlap lpSrcB. Always returns 1.
int32_t RenderDiamondCells(const uint8_t* lpSrcA, const uint8_t* lpSrcB, uint8_t* lpDest,
                           int32_t nWidth, int32_t nHeight, int32_t nPercent,
                           int32_t nBytesPerPixel, int32_t nWeightA, int32_t nWeightB,
                           int32_t nStride);

struct DiamondRegion {
  const uint8_t* src_a;
  const uint8_t* src_b;
  uint8_t* dest;
  int32_t width;   // pixels, at least 8
  int32_t height;  // rows, at least 8
  ptrdiff_t stride;
};

// The same frame with an explicit row kernel, so that every kernel can be
// checked against the reference on the same job.
void RenderDiamondRegion(const DiamondRegion& region, int32_t percent, int32_t weight_a,
                         int32_t weight_b, DiamondRowFunction render_row);
