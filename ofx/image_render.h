// SPDX-License-Identifier: MIT
#pragma once

// How the OpenFX plug-in draws a render window, apart from the OFX calls
// that fetch the images: plain pixel geometry, so that every rule here can be
// read (and tested) without a host.

#include <cstddef>
#include <cstdint>

#include "diamond/choices.h"

// Pixel rectangles as OFX gives them: x1 <= x < x2, y1 <= y < y2, y up.
struct PixelRect {
  int32_t x1, y1, x2, y2;
};

// One image: pixel (x, y) lies (y - bounds.y1) * row_bytes +
// (x - bounds.x1) * pixel_bytes after data. row_bytes may be negative. A
// source without data (the host had no image) is transparent black.
struct ImagePlane {
  uint8_t* data;
  PixelRect bounds;
  ptrdiff_t row_bytes;
};

struct WindowJob {
  ImagePlane dest;
  ImagePlane from;    // outgoing clip; read only
  ImagePlane to;      // incoming clip; read only
  PixelRect pattern;  // the output's region of definition: where the diamonds lie
  PixelRect window;   // the pixels to write, inside dest.bounds
  diamond::SampleType sample;
  int32_t channels;        // 3 (RGB) or 4 (RGBA)
  uint32_t progress_bits;  // IEEE single-precision progress, as bits
  diamond::TransitionChoices choices;
};

// SampleType and SampleBytes are the renderer's (diamond/transition.h).
inline int32_t PixelBytes(const WindowJob& job) {
  return diamond::SampleBytes(job.sample) * job.channels;
}

// Whether the job can be drawn: 3 or 4 channels, the window inside the
// destination's bounds, every image's rows at least its pixels long, the
// window and the pattern at most 2^31 - 1 pixels either way, and pattern
// rows below 2^31 bytes, and valid choices. Sizes are worked out in 64 bits.
// Nothing is read or written.
bool WindowJobIsValid(const WindowJob& job);

// Draws rows [row_begin, row_end) of the window (y coordinates), every
// column of the window and nothing else. Pixels of the pattern get exactly
// what the whole pattern would show there; window pixels outside the
// pattern are transparent black, as both sources are there. `scratch` holds
// at least ScratchBytes(job, row_begin, row_end) bytes, for source rows
// that must be padded with transparent black: none where the sources hold
// every pattern row drawn, as hosts' images do, so that a frame takes no
// memory. Bands drawn with their own scratch may run at the same time.
// False when a row could not be drawn: the rows are then not all drawn,
// and the host is told so.
bool RenderWindowRows(const WindowJob& job, int32_t row_begin, int32_t row_end, uint8_t* scratch);
size_t ScratchBytes(const WindowJob& job, int32_t row_begin, int32_t row_end);
