// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "diamond_renderer.h"

// One frame of the transition as the host describes it, already taken out of
// the host's record. Nothing here knows the record's layout.
struct FrameJob {
  uint8_t* dest_bits;         // first byte of the destination pixel array
  const uint8_t* src_a_bits;  // outgoing clip
  const uint8_t* src_b_bits;  // incoming clip
  int32_t frame_width;        // pixels per frame row, for all three frames
  uint32_t progress_bits;     // IEEE single-precision progress, as bits
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

constexpr int32_t kFrameJobDone = 1;
constexpr int32_t kFrameJobRefused = -100;
constexpr int32_t kMinRegionSide = 8;

// The host's row size, DibRowBytes, for a frame job's frame width.
int64_t FrameStride(int32_t frame_width);

// Renders one frame of any pixel size and row direction: exactly A at +-0.0,
// below 0 and NaN; exactly B at 1.0 and above; the diamond frame in between,
// byte for byte what the DLL draws for the same region and progress (the
// IEEE single-precision value's bits). Writes only width * pixel_bytes bytes
// of each of the height rows of the destination. Returns kFrameJobRefused,
// writing nothing, for a region smaller than 8 x 8.
int32_t RenderTransition(const TransitionFrames& frames, uint32_t progress_bits);

// The host's job: the region of the destination becomes source A at
// progress 0 (or below, or NaN), source B at progress 1 (or above), and the
// diamond frame in between. Returns kFrameJobRefused, writing nothing, for a
// region smaller than 8 x 8, a null frame, or a region that does not lie in
// the frame's width or in the address space.
int32_t ApplyFrameJob(const FrameJob& job);

// Whole percent of a progress strictly between 0 and 1: trunc(progress * 100)
// with the product formed exactly.
int32_t ProgressPercent(uint32_t progress_bits);

// Weight of source B in 256ths for a whole percent in 0..99.
int32_t WeightOfB(int32_t percent);
