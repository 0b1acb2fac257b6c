// SPDX-License-Identifier: MIT
#include <cstdint>

#include "frame_job.h"
#include "host_records.h"
#include "plugin_exports.h"

using diamond::kMinRegionSide;

static_assert(sizeof(void*) == 4, "the host's records hold 32-bit addresses");

namespace {

template <typename Pointer>
Pointer RecordPointer(const void* record, size_t offset) {
  return reinterpret_cast<Pointer>(static_cast<uintptr_t>(ReadRecordWord(record, offset)));
}

// The cast keeps the word's bit pattern, so 0xFFFFFFFF reads as -1 and sides or positions can come
// out negative.
int32_t RecordInt(const void* record, size_t offset) {
  return static_cast<int32_t>(ReadRecordWord(record, offset));
}

}  // namespace

// A zero dwApply reports done before lpParams is looked at, so a null record is refused only when
// there is work to apply. Otherwise the record's fields are gathered into a FrameJob, and
// ApplyFrameJob's result becomes the return value.
extern "C" int32_t DIAMOND_CDECL vxDLLApplyEffect(uint32_t dwApply, void* lpParams) {
  if (dwApply == 0) return kFrameJobDone;
  if (lpParams == nullptr) return kFrameJobRefused;

  FrameJob job{};
  job.width = RecordInt(lpParams, kEffParamsWidth);
  job.height = RecordInt(lpParams, kEffParamsHeight);
  // Too small a region is refused before any pointer in the record is followed.
  if (job.width < kMinRegionSide || job.height < kMinRegionSide) return kFrameJobRefused;

  // The frame's width lies behind this second pointer, not in the record itself, so null must be
  // refused before the header is read.
  const auto* header = RecordPointer<const unsigned char*>(lpParams, kEffParamsFrameHeader);
  if (header == nullptr) return kFrameJobRefused;
  job.frame_width = RecordInt(header, kBitmapHeaderWidth);
  // Only the addresses are copied here; no pixel is touched before ApplyFrameJob.
  job.dest_bits = RecordPointer<uint8_t*>(lpParams, kEffParamsDestBits);
  job.src_a_bits = RecordPointer<const uint8_t*>(lpParams, kEffParamsSrcABits);
  job.src_b_bits = RecordPointer<const uint8_t*>(lpParams, kEffParamsSrcBBits);
  // Progress travels as the raw word, with no numeric conversion on the way.
  job.progress_bits = ReadRecordWord(lpParams, kEffParamsProgress);
  job.x = RecordInt(lpParams, kEffParamsX);
  job.y = RecordInt(lpParams, kEffParamsY);
  return ApplyFrameJob(job);
}
