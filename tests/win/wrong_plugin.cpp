// SPDX-License-Identifier: MIT
// A plug-in that is wrong on purpose, for the tests that fxhost selftest
// notices: it draws what the real frame logic draws, then adds 1 to the
// region's first byte in every in-between frame. Built twice: wrong always,
// and wrong only when loaded with DIAMONDFADE_DISABLE=all, which shows that
// selftest loads the plug-in afresh for each kernel tier.
#include <windows.h>

#include <cstdint>
#include <cstring>

#include "frame_job.h"
#include "host_records.h"
#include "plugin_exports.h"

namespace {

bool g_wrong = true;

bool InBetween(uint32_t progress_bits) {
  float progress;
  std::memcpy(&progress, &progress_bits, 4);
  return progress > 0.0f && progress < 1.0f;  // false for NaN
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
#if WRONG_ONLY_IN_C_TIER
  if (reason == DLL_PROCESS_ATTACH) {
    char mask[64] = {};
    GetEnvironmentVariableA("DIAMONDFADE_DISABLE", mask, sizeof mask);
    g_wrong = std::strcmp(mask, "all") == 0;
  }
#else
  (void)reason;
#endif
  return TRUE;
}

extern "C" int32_t DIAMOND_CDECL vxDLLApplyEffect(uint32_t dwApply, void* lpParams) {
  if (dwApply == 0) return kFrameJobDone;
  if (lpParams == nullptr) return kFrameJobRefused;
  const auto word = [&](size_t offset) { return ReadRecordWord(lpParams, offset); };
  const auto pointer = [&](size_t offset) {
    return reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(word(offset)));
  };
  const uint8_t* header = pointer(kEffParamsFrameHeader);
  if (header == nullptr) return kFrameJobRefused;
  FrameJob job{};
  job.frame_width = static_cast<int32_t>(ReadRecordWord(header, kBitmapHeaderWidth));
  job.dest_bits = pointer(kEffParamsDestBits);
  job.src_a_bits = pointer(kEffParamsSrcABits);
  job.src_b_bits = pointer(kEffParamsSrcBBits);
  job.progress_bits = word(kEffParamsProgress);
  job.x = static_cast<int32_t>(word(kEffParamsX));
  job.y = static_cast<int32_t>(word(kEffParamsY));
  job.width = static_cast<int32_t>(word(kEffParamsWidth));
  job.height = static_cast<int32_t>(word(kEffParamsHeight));
  const int32_t result = ApplyFrameJob(job);
  if (result == kFrameJobDone && g_wrong && InBetween(job.progress_bits)) {
    job.dest_bits[job.x * 3 + job.y * DibRowBytes(job.frame_width)] += 1;
  }
  return result;
}

extern "C" int32_t DIAMOND_CDECL vxDLLGetEffInfo(void* lpInfo) {
  (void)lpInfo;
  return 1;
}
