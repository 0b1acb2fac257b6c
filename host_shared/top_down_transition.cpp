// SPDX-License-Identifier: MIT
#include "top_down_transition.h"

#include <cstring>
#include <limits>

#include "diamond/progress.h"
#include "diamond/transition.h"
#include "frame_layouts.h"
#include "progress_bits.h"
#include "small_frame.h"

namespace diamond {

namespace {

// The renderer writes into its destination while it still reads picture B,
// so B must not be the destination.
const uint8_t* SourceBApartFrom(TopDownTransition& transition, const uint8_t* source_b,
                                const uint8_t* out) {
  // Only equal start pointers count as the same buffer; a B that merely overlaps the destination
  // is returned uncopied.
  if (source_b != out) return source_b;
  const size_t bytes = TopDownFrameBytes(transition);
  // The buffer is reused while the byte count matches. A failed allocation leaves it null, so the
  // next frame tries again.
  if (!transition.source_b_copy || transition.source_b_copy_bytes != bytes) {
    transition.source_b_copy.reset(static_cast<uint8_t*>(std::malloc(bytes)));
    transition.source_b_copy_bytes = transition.source_b_copy ? bytes : 0;
    if (!transition.source_b_copy) return nullptr;
  }
  // Copied afresh on each call, because the kept buffer still holds an earlier frame's B.
  std::memcpy(transition.source_b_copy.get(), source_b, bytes);
  return transition.source_b_copy.get();
}

}  // namespace

bool TopDownSizeFits(uint64_t width, uint64_t height) {
  // 2147483647 / 4 gives 536870911, whose row of 2147483644 bytes still fits an int32_t. Each side
  // is tested alone, not their product.
  constexpr uint64_t kLargestSide = std::numeric_limits<int32_t>::max() / kRgbaPixelBytes;
  return width <= kLargestSide && height <= kLargestSide;
}

size_t TopDownFrameBytes(const TopDownTransition& transition) {
  // Widened before multiplying: 32768 x 16384 pixels take 2^31 bytes, one more than an int32_t
  // holds.
  return static_cast<size_t>(transition.width) * static_cast<size_t>(transition.height) *
         kRgbaPixelBytes;
}

int32_t DrawTopDownTransition(TopDownTransition& transition, const uint8_t* source_a,
                              const uint8_t* source_b, uint8_t* out, double progress,
                              const PictureChoices& choices) {
  const uint32_t progress_bits = NearestSingleBits(progress);
  // Tested before B is copied, so a small frame needs no memory.
  if (!FrameHasDiamonds(transition.width, transition.height)) {
    // Rows packed: the whole frame is one copy, whichever way they run.
    const TransitionFrames packed{
        source_a,         source_b,          out,
        transition.width, transition.height, ptrdiff_t{transition.width} * kRgbaPixelBytes,
        kRgbaPixelBytes};
    CopyWindow(SmallFrameEndPoint(progress_bits, source_a, source_b), packed);
    return kRenderDone;
  }
  source_b = SourceBApartFrom(transition, source_b, out);
  if (source_b == nullptr) return kRenderOutOfMemory;
  // The two turns belong together: rows handed over from the last one up make pattern row 0 the
  // bottom, so a centre a quarter down becomes three quarters up.
  return RenderTransition(
      TopDownFrames(source_a, source_b, out, transition.width, transition.height, kRgbaPixelBytes),
      progress_bits, PatternChoicesOf(choices));
}

}  // namespace diamond
