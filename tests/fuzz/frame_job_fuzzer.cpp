// SPDX-License-Identifier: MIT
// Coverage-guided fuzzing of the frame logic against the plain model. Each
// input decodes to one job; buffers are exactly as large as the job claims,
// so AddressSanitizer sees any access outside them. Jobs a careful host could
// send must match the model byte for byte; any other job must be refused with
// the destination untouched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "diamond/kernels.h"
#include "diamond_model.h"
#include "frame_job.h"
#include "fuzz_input.h"
#include "host_records.h"

using diamond::ChooseRowKernel;
using diamond::DetectCpuFeatures;
using diamond::RowKernel;
using diamond::UsableRowKernels;

namespace {

constexpr int32_t kWildValues[] = {
    0,
    -1,
    7,
    8,
    std::numeric_limits<int32_t>::min(),
    std::numeric_limits<int32_t>::max(),
    std::numeric_limits<int32_t>::max() / 3,
    1 << 30,
    -8,
    65536,
};

// Mostly small values near the edges of validity, sometimes a wild one.
int32_t SmallOrWild(InputReader& in, int32_t low, int32_t span) {
  const uint8_t selector = in.Byte();
  if (selector >= 240) return kWildValues[selector % (sizeof kWildValues / sizeof kWildValues[0])];
  return low + static_cast<int32_t>(in.Byte() % span);
}

struct DecodedJob {
  FrameJob job;
  bool in_place;
  bool null_frame;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  DecodedJob decoded{};
  FrameJob& job = decoded.job;
  job.width = SmallOrWild(in, 6, 90);
  job.height = SmallOrWild(in, 6, 90);
  job.x = SmallOrWild(in, -2, 14);
  job.y = SmallOrWild(in, -2, 14);
  // Wraps like the host's own 32-bit arithmetic would.
  job.frame_width = static_cast<int32_t>(
      static_cast<uint32_t>(int64_t{job.x} + job.width + SmallOrWild(in, -2, 12)));
  if (in.Byte() >= 250) job.frame_width = SmallOrWild(in, -4, 8);
  job.progress_bits = in.Word();
  const uint8_t flags = in.Byte();
  decoded.in_place = (flags & 1) != 0;
  decoded.null_frame = (flags & 0xF0) == 0xF0;

  // Frames of exactly the rows the job reaches when the model would draw it;
  // a job it refuses gets small frames, so any access the plug-in makes
  // anyway is caught.
  static uint8_t placeholder;
  const bool drawn = !model::Refuses(&placeholder, &placeholder, &placeholder, job.frame_width,
                                     job.x, job.y, job.width, job.height);
  size_t frame_bytes = 64;
  if (drawn) {
    const int64_t stride = DibRowBytes(job.frame_width);
    const int64_t rows = int64_t{job.y} + job.height;
    constexpr int64_t kLargest = int64_t{1} << 24;  // larger jobs are not worth the time
    if (stride > kLargest || rows > kLargest || stride * rows > kLargest) return 0;
    frame_bytes = static_cast<size_t>(stride * rows);
  }
  std::vector<uint8_t> a(frame_bytes), b(frame_bytes), dest_before(frame_bytes);
  for (size_t i = 0; i < frame_bytes; ++i) {
    a[i] = static_cast<uint8_t>(i * 7 + 1);
    b[i] = static_cast<uint8_t>(i * 13 + 5);
    dest_before[i] = static_cast<uint8_t>(i * 3);
  }
  if (decoded.in_place) dest_before = a;
  const int which_null = decoded.null_frame ? flags & 3 : -1;

  // What the model draws, with the same frames missing.
  std::vector<uint8_t> expected = dest_before;
  const std::vector<uint8_t> model_a = decoded.in_place ? expected : a;
  float progress;
  std::memcpy(&progress, &job.progress_bits, 4);
  const int expected_result = model::ApplyEffect(
      which_null == 0 ? nullptr : expected.data(), which_null == 1 ? nullptr : model_a.data(),
      which_null >= 2 ? nullptr : b.data(), job.frame_width, progress, job.x, job.y, job.width,
      job.height);

  // Every row kernel this CPU has, each through the frame logic.
  RowKernel kernels[8];
  const size_t kernel_count = UsableRowKernels(DetectCpuFeatures(), kernels, 8);
  for (size_t k = 0; k < kernel_count; ++k) {
    ChooseRowKernel(~kernels[k].needs);
    std::vector<uint8_t> dest = dest_before;
    job.dest_bits = which_null == 0 ? nullptr : dest.data();
    job.src_a_bits = which_null == 1 ? nullptr : decoded.in_place ? dest.data() : a.data();
    job.src_b_bits = which_null >= 2 ? nullptr : b.data();
    const int32_t result = ApplyFrameJob(job);
    if (result != expected_result || dest != expected) std::abort();
  }
  return 0;
}
