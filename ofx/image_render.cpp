// SPDX-License-Identifier: MIT
#include "image_render.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "diamond/progress.h"
#include "diamond/transition.h"
#include "small_frame.h"

using diamond::ChoicesAreValid;
using diamond::CopyWindow;
using diamond::FrameHasDiamonds;
using diamond::kRenderOutOfMemory;
using diamond::PatternWindow;
using diamond::SmallFrameEndPoint;
using diamond::TransitionFrames;

namespace {

// In 64 bits: a rectangle's sides may lie anywhere in int32, so its size
// may not fit one.
int64_t Width(const PixelRect& rect) {
  return int64_t{rect.x2} - rect.x1;
}
int64_t Height(const PixelRect& rect) {
  return int64_t{rect.y2} - rect.y1;
}

// Whether both sizes fit the int32 the renderer counts pixels and rows in.
bool SizeFitsInt32(const PixelRect& rect) {
  return Width(rect) <= std::numeric_limits<int32_t>::max() &&
         Height(rect) <= std::numeric_limits<int32_t>::max();
}

bool IsOrdered(const PixelRect& rect) {
  return rect.x1 <= rect.x2 && rect.y1 <= rect.y2;
}

bool Contains(const PixelRect& outer, const PixelRect& inner) {
  return inner.x1 >= outer.x1 && inner.x2 <= outer.x2 && inner.y1 >= outer.y1 &&
         inner.y2 <= outer.y2;
}

// Every row of a plane with data holds its bounds' width of pixels.
bool PlaneIsValid(const ImagePlane& plane, int32_t pixel_bytes) {
  if (plane.data == nullptr) return true;
  if (!IsOrdered(plane.bounds)) return false;
  const int64_t row = Width(plane.bounds) * pixel_bytes;
  const int64_t step = plane.row_bytes < 0 ? -int64_t{plane.row_bytes} : int64_t{plane.row_bytes};
  return Height(plane.bounds) <= 1 || step >= row;
}

uint8_t* PixelAt(const ImagePlane& plane, int32_t x, int32_t y, int32_t pixel_bytes) {
  return plane.data + (ptrdiff_t{y} - plane.bounds.y1) * plane.row_bytes +
         (ptrdiff_t{x} - plane.bounds.x1) * pixel_bytes;
}

bool CoversRow(const ImagePlane& plane, int32_t y, int32_t x1, int32_t x2) {
  return plane.data != nullptr && y >= plane.bounds.y1 && y < plane.bounds.y2 &&
         x1 >= plane.bounds.x1 && x2 <= plane.bounds.x2;
}

// Columns [x1, x2) of source row y: the image's own bytes where it covers
// them all, otherwise `scratch` with transparent black where it has none.
const uint8_t* SourceRow(const ImagePlane& plane, int32_t y, int32_t x1, int32_t x2,
                         int32_t pixel_bytes, uint8_t* scratch) {
  if (CoversRow(plane, y, x1, x2)) return PixelAt(plane, x1, y, pixel_bytes);
  std::memset(scratch, 0, size_t(x2 - x1) * size_t(pixel_bytes));
  if (plane.data == nullptr || y < plane.bounds.y1 || y >= plane.bounds.y2) return scratch;
  const int32_t from = std::max(x1, plane.bounds.x1);
  const int32_t to = std::min(x2, plane.bounds.x2);
  if (from < to) {
    std::memcpy(scratch + size_t(from - x1) * size_t(pixel_bytes),
                PixelAt(plane, from, y, pixel_bytes), size_t(to - from) * size_t(pixel_bytes));
  }
  return scratch;
}

// `rows` rows of `width` pixels starting at pattern pixel (x, y); the three
// frames step `stride` bytes a row.
struct PatternRun {
  const uint8_t* from;
  const uint8_t* to;
  uint8_t* dest;
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t rows;
  ptrdiff_t stride;
};

// False when the system gave a soft frame's walk no memory: nothing drawn.
bool DrawRun(const WindowJob& job, const PatternRun& run) {
  const int32_t pixel_bytes = PixelBytes(job);
  const TransitionFrames frames{run.from, run.to,     run.dest,    run.width,
                                run.rows, run.stride, pixel_bytes, job.sample};
  if (!FrameHasDiamonds(Width(job.pattern), Height(job.pattern))) {
    CopyWindow(SmallFrameEndPoint(job.progress_bits, run.from, run.to), frames);
    return true;
  }
  // WindowJobIsValid saw that the pattern's sizes fit int32.
  const PatternWindow window{int32_t(Width(job.pattern)), int32_t(Height(job.pattern)),
                             run.x - job.pattern.x1, run.y - job.pattern.y1};
  return RenderTransitionWindow(frames, window, job.progress_bits, job.choices) !=
         kRenderOutOfMemory;
}

void ClearPixels(uint8_t* dest, int32_t pixels, int32_t pixel_bytes) {
  if (pixels > 0) std::memset(dest, 0, size_t(pixels) * size_t(pixel_bytes));
}

// Rows [y1, y2) of the pattern's columns [x1, x2) in one call, where every
// source row lies in its image and the three images step alike.
bool DrawsInOneRun(const WindowJob& job, int32_t y1, int32_t y2, int32_t x1, int32_t x2) {
  if (y1 >= y2) return false;
  const ImagePlane* sources[2] = {&job.from, &job.to};
  for (const ImagePlane* source : sources) {
    if (source->row_bytes != job.dest.row_bytes) return false;
    if (!CoversRow(*source, y1, x1, x2) || !CoversRow(*source, y2 - 1, x1, x2)) return false;
  }
  return true;
}

// One window row inside the pattern's rows.
bool DrawPatternRow(const WindowJob& job, int32_t y, int32_t x1, int32_t x2, uint8_t* scratch) {
  const int32_t pixel_bytes = PixelBytes(job);
  uint8_t* dest = PixelAt(job.dest, x1, y, pixel_bytes);
  uint8_t* from_scratch = scratch;
  uint8_t* to_scratch = scratch + size_t(x2 - x1) * size_t(pixel_bytes);
  const PatternRun run{SourceRow(job.from, y, x1, x2, pixel_bytes, from_scratch),
                       SourceRow(job.to, y, x1, x2, pixel_bytes, to_scratch),
                       dest,
                       x1,
                       y,
                       x2 - x1,
                       1,
                       0};
  return DrawRun(job, run);
}

}  // namespace

bool WindowJobIsValid(const WindowJob& job) {
  if (job.channels != 3 && job.channels != 4) return false;
  if (!ChoicesAreValid(job.choices)) return false;
  const int32_t pixel_bytes = PixelBytes(job);
  if (job.dest.data == nullptr || !IsOrdered(job.window) || !IsOrdered(job.pattern)) return false;
  if (!Contains(job.dest.bounds, job.window)) return false;
  // The window and the pattern are counted in int32 pixels and rows, and
  // the renderer draws pattern rows below 2^31 bytes; what it would refuse
  // must be refused here, before anything is written.
  if (!SizeFitsInt32(job.window) || !SizeFitsInt32(job.pattern)) return false;
  if (Width(job.pattern) * pixel_bytes > std::numeric_limits<int32_t>::max()) return false;
  return PlaneIsValid(job.dest, pixel_bytes) && PlaneIsValid(job.from, pixel_bytes) &&
         PlaneIsValid(job.to, pixel_bytes);
}

size_t ScratchBytes(const WindowJob& job, int32_t row_begin, int32_t row_end) {
  const int32_t x1 = std::max(job.window.x1, job.pattern.x1);
  const int32_t x2 = std::min(job.window.x2, job.pattern.x2);
  const int32_t y1 = std::max(row_begin, job.pattern.y1);
  const int32_t y2 = std::min(row_end, job.pattern.y2);
  if (x1 >= x2 || y1 >= y2) return 0;
  // Sources that hold every pattern row of these rows need no padding: the
  // frame is drawn from the images' own bytes.
  const bool covered = CoversRow(job.from, y1, x1, x2) && CoversRow(job.from, y2 - 1, x1, x2) &&
                       CoversRow(job.to, y1, x1, x2) && CoversRow(job.to, y2 - 1, x1, x2);
  if (covered) return 0;
  return 2 * size_t(x2 - x1) * size_t(PixelBytes(job));
}

bool RenderWindowRows(const WindowJob& job, int32_t row_begin, int32_t row_end, uint8_t* scratch) {
  const int32_t pixel_bytes = PixelBytes(job);
  const int32_t x1 = std::max(job.window.x1, job.pattern.x1);
  const int32_t x2 = std::min(job.window.x2, job.pattern.x2);
  const int32_t pattern_y1 = std::max(row_begin, job.pattern.y1);
  const int32_t pattern_y2 = std::min(row_end, job.pattern.y2);
  const bool any_pattern = x1 < x2 && pattern_y1 < pattern_y2;

  // Window pixels beyond the pattern: transparent black.
  for (int32_t y = row_begin; y < row_end; ++y) {
    uint8_t* row = PixelAt(job.dest, job.window.x1, y, pixel_bytes);
    if (!any_pattern || y < pattern_y1 || y >= pattern_y2) {
      ClearPixels(row, int32_t(Width(job.window)), pixel_bytes);
      continue;
    }
    ClearPixels(row, x1 - job.window.x1, pixel_bytes);
    ClearPixels(PixelAt(job.dest, x2, y, pixel_bytes), job.window.x2 - x2, pixel_bytes);
  }
  if (!any_pattern) return true;

  // The rows whose sources the images hold in full go in one call; rows
  // that need padding, or images that step differently, a row at a time.
  int32_t y = pattern_y1;
  int32_t run_end = pattern_y2;
  while (run_end > y && !DrawsInOneRun(job, y, run_end, x1, x2)) {
    // Shrink from whichever end a source fails to cover.
    if (!DrawsInOneRun(job, y, y + 1, x1, x2)) {
      if (!DrawPatternRow(job, y, x1, x2, scratch)) return false;
      ++y;
    } else {
      --run_end;
    }
  }
  if (y < run_end) {
    const PatternRun run{PixelAt(job.from, x1, y, pixel_bytes),
                         PixelAt(job.to, x1, y, pixel_bytes),
                         PixelAt(job.dest, x1, y, pixel_bytes),
                         x1,
                         y,
                         x2 - x1,
                         run_end - y,
                         job.dest.row_bytes};
    if (!DrawRun(job, run)) return false;
  }
  for (int32_t rest = std::max(run_end, y); rest < pattern_y2; ++rest) {
    if (!DrawPatternRow(job, rest, x1, x2, scratch)) return false;
  }
  return true;
}
