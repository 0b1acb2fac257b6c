// SPDX-License-Identifier: MIT
#pragma once

// A frame job laid out as the host lays it out: an EffParams record with the
// host's own bytes in the fields the plug-in does not read, a 40-byte
// BITMAPINFOHEADER, and the three frames.

#include <cstdint>
#include <cstring>
#include <vector>

#include "host_records.h"
#include "job_cases.h"

namespace wintest {

struct HostJob {
  EffParams params;
  uint8_t header[40];
};

inline uint32_t Address(const void* pointer) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pointer));
}

inline HostJob MakeHostJob(const testjobs::JobCase& job, testjobs::Frames& frames) {
  HostJob host;
  std::memset(&host.params, 0x5A, sizeof host.params);  // unread bytes stay the host's
  std::memset(host.header, 0, sizeof host.header);
  const int32_t header_size = 40, planes_and_bits = (24 << 16) | 1;
  std::memcpy(host.header + 0, &header_size, 4);
  std::memcpy(host.header + 4, &job.frame_width, 4);
  std::memcpy(host.header + 8, &job.frame_rows, 4);
  std::memcpy(host.header + 12, &planes_and_bits, 4);
  host.params.lpDestBits = Address(frames.dest.data());
  host.params.lpbiFrame = Address(host.header);
  host.params.lpSrcABits = Address(job.in_place ? frames.dest.data() : frames.a.data());
  host.params.lpSrcBBits = Address(frames.b.data());
  host.params.fProgress = job.progress;
  host.params.nX = job.x;
  host.params.nY = job.y;
  host.params.nWidth = job.width;
  host.params.nHeight = job.height;
  return host;
}

}  // namespace wintest
