// SPDX-License-Identifier: MIT
// Coverage-guided fuzzing of windows of the pattern against the plain model.
// Each input decodes to a pattern, a window of it, a pixel size, a row
// direction and a progress. The buffers hold exactly the window's rows (and
// the padding after each), so AddressSanitizer sees any access outside the
// window; the window must get the model's whole-region bytes at its pixels
// and the padding must stay as it was. A window that does not lie in the
// pattern must be refused with nothing written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "diamond/kernels.h"
#include "diamond/transition.h"
#include "diamond_model.h"
#include "frame_layouts.h"
#include "fuzz_input.h"

using diamond::ChooseRowKernel;
using diamond::DetectCpuFeatures;
using diamond::kRenderDone;
using diamond::kRenderRefused;
using diamond::kRgbaPixelBytes;
using diamond::PatternWindow;
using diamond::RenderTransitionWindow;
using diamond::RowKernel;
using diamond::TransitionFrames;
using diamond::UsableRowKernels;

namespace {

constexpr int32_t kWildValues[] = {
    0,       -1, 7,     8, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
    1 << 29, -8, 65536,
};

// Mostly small values near the edges of validity, sometimes a wild one.
int32_t SmallOrWild(InputReader& in, int32_t low, int32_t span) {
  const uint8_t selector = in.Byte();
  if (selector >= 245) return kWildValues[selector % (sizeof kWildValues / sizeof kWildValues[0])];
  return low + static_cast<int32_t>(in.Byte() % span);
}

bool LiesInPattern(const PatternWindow& w, int32_t width, int32_t height) {
  return w.pattern_width >= 8 && w.pattern_height >= 8 && w.column_begin >= 0 && w.row_begin >= 0 &&
         width >= 0 && height >= 0 && int64_t{w.column_begin} + width <= w.pattern_width &&
         int64_t{w.row_begin} + height <= w.pattern_height;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  PatternWindow window{};
  window.pattern_width = SmallOrWild(in, 6, 120);
  window.pattern_height = SmallOrWild(in, 6, 120);
  window.column_begin = SmallOrWild(in, -1, 40);
  window.row_begin = SmallOrWild(in, -1, 40);
  const int32_t width = SmallOrWild(in, -1, 60);
  const int32_t height = SmallOrWild(in, -1, 60);
  const uint8_t flags = in.Byte();
  const int32_t pixel_bytes = (flags & 1) != 0 ? kRgbaPixelBytes : kDibPixelBytes;
  const bool top_down = (flags & 2) != 0;
  const bool in_place = (flags & 4) != 0;
  const int32_t padding = (flags >> 3) % 9;
  const uint32_t progress_bits = in.Word();
  float progress;
  std::memcpy(&progress, &progress_bits, 4);

  const bool drawn = LiesInPattern(window, width, height);
  // Patterns this large are not worth the model's time.
  if (drawn && int64_t{window.pattern_width} * window.pattern_height > 40000) return 0;

  // The window's rows, row 0 of the window first in memory or last.
  const ptrdiff_t row_bytes =
      drawn ? ptrdiff_t{width} * pixel_bytes + padding : ptrdiff_t{pixel_bytes} * 8;
  const int32_t rows = drawn ? height : 8;
  const size_t buffer_bytes = static_cast<size_t>(row_bytes) * static_cast<size_t>(rows);
  const ptrdiff_t first = top_down && rows > 0 ? row_bytes * (rows - 1) : 0;
  const ptrdiff_t stride = top_down ? -row_bytes : row_bytes;

  // The model's whole region, and the window's bytes cut from its sources.
  std::vector<uint8_t> a(buffer_bytes), b(buffer_bytes), dest_before(buffer_bytes);
  for (size_t i = 0; i < buffer_bytes; ++i) dest_before[i] = static_cast<uint8_t>(i * 3);
  std::vector<uint8_t> expected = dest_before;
  // An empty window draws nothing.
  if (drawn && width > 0 && height > 0) {
    const int32_t pw = window.pattern_width, ph = window.pattern_height;
    const size_t whole_row = static_cast<size_t>(pw) * pixel_bytes;
    std::vector<uint8_t> whole_a(whole_row * ph), whole_b(whole_row * ph),
        whole_dest(whole_row * ph);
    for (size_t i = 0; i < whole_a.size(); ++i) {
      whole_a[i] = static_cast<uint8_t>(i * 7 + 1);
      whole_b[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    const size_t window_row = static_cast<size_t>(width) * pixel_bytes;
    for (int32_t y = 0; y < height; ++y) {
      const size_t from = (static_cast<size_t>(window.row_begin) + y) * whole_row +
                          static_cast<size_t>(window.column_begin) * pixel_bytes;
      const ptrdiff_t to = first + y * stride;
      if (in_place) std::memcpy(whole_a.data() + from, dest_before.data() + to, window_row);
      std::memcpy(a.data() + to, whole_a.data() + from, window_row);
      std::memcpy(b.data() + to, whole_b.data() + from, window_row);
    }
    model::DrawRegion(whole_dest.data(), whole_a.data(), whole_b.data(), pw, ph,
                      static_cast<ptrdiff_t>(whole_row), pixel_bytes, progress);
    for (int32_t y = 0; y < height; ++y) {
      const size_t from = (static_cast<size_t>(window.row_begin) + y) * whole_row +
                          static_cast<size_t>(window.column_begin) * pixel_bytes;
      std::memcpy(expected.data() + first + y * stride, whole_dest.data() + from, window_row);
    }
  }
  if (in_place) a = dest_before;
  const int32_t expected_result = drawn ? kRenderDone : kRenderRefused;

  // Every row kernel this CPU has.
  RowKernel kernels[8];
  const size_t kernel_count = UsableRowKernels(DetectCpuFeatures(), kernels, 8);
  for (size_t k = 0; k < kernel_count; ++k) {
    ChooseRowKernel(~kernels[k].needs);
    std::vector<uint8_t> dest = dest_before;
    const uint8_t* source_a = in_place ? dest.data() : a.data();
    const TransitionFrames frames{source_a + first, b.data() + first, dest.data() + first, width,
                                  height,           stride,           pixel_bytes};
    const int32_t result = RenderTransitionWindow(frames, window, progress_bits);
    if (result != expected_result || dest != expected) std::abort();
  }
  return 0;
}
