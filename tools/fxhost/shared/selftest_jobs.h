// SPDX-License-Identifier: MIT
#pragma once

// The jobs fxhost selftest renders through a plug-in, and how each job's
// frames and checksum are made. Plain C++ without Windows headers, because
// the program that stores the expected values from the test model
// (tests/native/make_selftest_golden.cpp) builds the same bytes with it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host_records.h"

namespace selftest {

struct StoredJob {
  int32_t frame_width;  // biWidth; rows are padded to a multiple of 4 bytes
  int32_t frame_rows;
  int32_t x, y, width, height;  // the region, y counted in memory rows
  uint32_t progress_bits;       // IEEE single precision
  uint32_t seed;                // of the three frames' bytes
  bool in_place;                // the destination is source A
  int32_t result;               // what the plug-in returns: 1, or -100 refused
  uint32_t crc;                 // CRC-32 of the whole destination afterwards
  const char* label;            // what the job is there for
};

// Made by make_selftest_golden in selftest_golden.cpp.
extern const StoredJob kStoredJobs[];
extern const size_t kStoredJobCount;

inline size_t FrameBytes(const StoredJob& job) {
  return static_cast<size_t>(DibRowBytes(job.frame_width)) * static_cast<size_t>(job.frame_rows);
}

// Mulberry32: small, fast, and the same on every compiler, which the
// standard library's distributions are not.
class SeededRandom {
 public:
  explicit SeededRandom(uint32_t seed) : state_(seed) {}
  uint32_t Next() {
    uint32_t z = (state_ += 0x6D2B79F5u);
    z = (z ^ (z >> 15)) * (z | 1u);
    z ^= z + (z ^ (z >> 7)) * (z | 61u);
    return z ^ (z >> 14);
  }

 private:
  uint32_t state_;
};

inline std::vector<uint8_t> SeededBytes(uint32_t seed, size_t size) {
  std::vector<uint8_t> bytes(size);
  SeededRandom random(seed);
  size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    const uint32_t word = random.Next();
    bytes[i] = static_cast<uint8_t>(word);
    bytes[i + 1] = static_cast<uint8_t>(word >> 8);
    bytes[i + 2] = static_cast<uint8_t>(word >> 16);
    bytes[i + 3] = static_cast<uint8_t>(word >> 24);
  }
  for (; i < size; ++i) bytes[i] = static_cast<uint8_t>(random.Next());
  return bytes;
}

// Noise in every byte, the padding and the destination's old bytes too, so
// that a byte out of place or written outside the region changes the CRC.
struct JobFrames {
  std::vector<uint8_t> a, b, dest;  // for an in-place job, a is unused
};

inline JobFrames MakeJobFrames(const StoredJob& job) {
  JobFrames frames;
  const size_t size = FrameBytes(job);
  frames.a = SeededBytes(job.seed * 3u + 0u, size);
  frames.b = SeededBytes(job.seed * 3u + 1u, size);
  frames.dest = job.in_place ? frames.a : SeededBytes(job.seed * 3u + 2u, size);
  return frames;
}

// The CRC-32 of zlib and PNG (reflected polynomial 0xEDB88320).
inline uint32_t Crc32(const uint8_t* data, size_t size) {
  static const std::vector<uint32_t> table = [] {
    std::vector<uint32_t> entries(256);
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFFu] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

}  // namespace selftest
