// SPDX-License-Identifier: MIT
#include "top_down_transition.h"

#include <limits>
#include <new>

#include "diamond/progress.h"
#include "diamond/transition.h"
#include "frame_layouts.h"
#include "progress_bits.h"
#include "small_frame.h"

namespace {

// The renderer writes into its destination while it still reads picture B,
// so B must not be the destination.
const uint8_t* SourceBApartFrom(TopDownTransition& transition, const uint8_t* source_b,
                                const uint8_t* out) {
  // Only the start addresses are compared, so B's buffer and the destination must be either the
  // same one or wholly apart.
  if (source_b != out) return source_b;
  try {
    // Assigning reuses the vector's capacity, so later frames of this size overwrite the copy
    // without allocating again.
    transition.source_b_copy.assign(source_b, source_b + TopDownFrameBytes(transition));
  } catch (const std::bad_alloc&) {
    // Null tells the caller to return before anything is written to the destination.
    return nullptr;
  }
  return transition.source_b_copy.data();
}

}  // namespace

bool TopDownSizeFits(uint64_t width, uint64_t height) {
  // Dividing first keeps a row's byte stride within int32_t: at 4 bytes a pixel the limit is
  // 536870911, giving 2147483644 bytes.
  constexpr uint64_t kLargestSide = std::numeric_limits<int32_t>::max() / kRgbaPixelBytes;
  return width <= kLargestSide && height <= kLargestSide;
}

size_t TopDownFrameBytes(const TopDownTransition& transition) {
  // Each side is widened before multiplying, since 32768 x 32768 x 4 is already 2^32 and would
  // overflow int32_t.
  return static_cast<size_t>(transition.width) * static_cast<size_t>(transition.height) *
         kRgbaPixelBytes;
}

void DrawTopDownTransition(TopDownTransition& transition, const uint8_t* source_a,
                           const uint8_t* source_b, uint8_t* out, double progress) {
  DrawTopDownChosenTransition(transition, source_a, source_b, out, progress, TransitionChoices{});
}

void DrawTopDownChosenTransition(TopDownTransition& transition, const uint8_t* source_a,
                                 const uint8_t* source_b, uint8_t* out, double progress,
                                 const TransitionChoices& picture_choices) {
  // Rounded once, ahead of the branch, so that small and full frames judge the progress by the
  // same bits.
  const uint32_t progress_bits = NearestSingleBits(progress);
  if (!FrameHasDiamonds(transition.width, transition.height)) {
    // Rows packed: the whole frame is one copy, whichever way they run.
    const TransitionFrames packed{
        source_a,         source_b,          out,
        transition.width, transition.height, ptrdiff_t{transition.width} * kRgbaPixelBytes,
        kRgbaPixelBytes};
    CopyWindow(SmallFrameEndPoint(progress_bits, source_a, source_b), packed);
    return;
  }
  // Placed after the small-frame return, which reads only one picture and so needs no copy, and
  // before the frames are built, because they must hold the copy's address.
  source_b = SourceBApartFrom(transition, source_b, out);
  if (source_b == nullptr) return;
  // The centre is turned only here, so callers pass it counted from the top: 16384 of 65536 goes
  // in as 49152.
  RenderChosenTransition(
      TopDownFrames(source_a, source_b, out, transition.width, transition.height, kRgbaPixelBytes),
      progress_bits, ChoicesOfTopDownPicture(picture_choices));
}
