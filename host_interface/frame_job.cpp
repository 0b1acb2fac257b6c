// SPDX-License-Identifier: MIT
#include "frame_job.h"

#include <cstddef>
#include <cstring>
#include <limits>

#include "diamond/transition.h"
#include "host_records.h"

using diamond::kMinRegionSide;
using diamond::kRenderDone;
using diamond::kRenderRefused;
using diamond::RenderTransition;
using diamond::TransitionFrames;

// Checks a host's frame job and hands its region to the renderer. ApplyFrameJob refuses small
// regions first, then LayOutRegion works out one stride and one offset for all three frames, and
// only after these checks are the region's pointers formed and RenderTransition called. The
// renderer's answer goes back unchanged, which is why the two sets of codes must agree.
static_assert(kFrameJobDone == kRenderDone && kFrameJobRefused == kRenderRefused,
              "a job hands the renderer's answer to the host as it is");

namespace {

// Compares with the room left above base instead of adding, since the sum could wrap. The offset
// must not be negative, as the cast would make it huge.
bool FitsAddressSpace(const void* base, int64_t end_offset) {
  const uintptr_t room = std::numeric_limits<uintptr_t>::max() - reinterpret_cast<uintptr_t>(base);
  return static_cast<uint64_t>(end_offset) <= room;
}

struct RegionLayout {
  int64_t stride;
  int64_t offset;  // of the region's first byte in each frame
};

// All in 64-bit so that no host value can wrap into a valid-looking one.
bool LayOutRegion(const FrameJob& job, RegionLayout* layout) {
  if (job.dest_bits == nullptr || job.src_a_bits == nullptr || job.src_b_bits == nullptr) {
    return false;
  }
  if (job.frame_width <= 0 || job.x < 0 || job.y < 0) return false;
  if (static_cast<int64_t>(job.x) + job.width > job.frame_width) return false;
  const int64_t stride = DibRowBytes(job.frame_width);
  if (stride > std::numeric_limits<int32_t>::max()) return false;
  const int64_t offset = int64_t{job.x} * kDibPixelBytes + int64_t{job.y} * stride;
  // One past the region's last byte, without the last row's padding. A frame 101 pixels wide has a
  // stride of 304, so a 64 by 64 region at x 10, y 2 starts at 638 and ends at 638 + 63 * 304 +
  // 192 = 19982.
  const int64_t end =
      offset + int64_t{job.height - 1} * stride + int64_t{job.width} * kDibPixelBytes;
  if (!FitsAddressSpace(job.dest_bits, end) || !FitsAddressSpace(job.src_a_bits, end) ||
      !FitsAddressSpace(job.src_b_bits, end)) {
    return false;
  }
  *layout = RegionLayout{stride, offset};
  return true;
}

}  // namespace

int32_t ApplyFrameJob(const FrameJob& job) {
  // Comes first because LayOutRegion does not test width and height for being too small.
  if (job.width < kMinRegionSide || job.height < kMinRegionSide) return kFrameJobRefused;
  RegionLayout layout{};
  if (!LayOutRegion(job, &layout)) return kFrameJobRefused;

  // Both fit the address space, so ptrdiff_t holds them on every target.
  const ptrdiff_t offset = static_cast<ptrdiff_t>(layout.offset);
  const TransitionFrames frames{job.src_a_bits + offset,
                                job.src_b_bits + offset,
                                job.dest_bits + offset,
                                job.width,
                                job.height,
                                static_cast<ptrdiff_t>(layout.stride),
                                kDibPixelBytes};
  return RenderTransition(frames, job.progress_bits);
}
