// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

#include "diamond/transition.h"

// One frame of the transition as the host describes it, already taken out of
// the host's record (host_records.h): three 24-bit DIBs of one frame width,
// bottom-up, each row padded to DibRowBytes, and a region of them. Nothing
// here knows the record's layout.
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

// What the plug-in's apply export returns to the host.
constexpr int32_t kFrameJobDone = 1;
constexpr int32_t kFrameJobRefused = -100;

// The host's job: the region of the destination becomes source A at
// progress 0 (or below, or NaN), source B at progress 1 (or above), and the
// diamond frame in between. Returns kFrameJobRefused, writing nothing, for a
// region smaller than kMinRegionSide either way, a null frame, or a region
// that does not lie in the frame's width or in the address space.
int32_t ApplyFrameJob(const FrameJob& job);
