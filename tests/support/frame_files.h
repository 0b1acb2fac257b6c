// SPDX-License-Identifier: MIT
#pragma once

// The raw frame files the host tests' model programs read and write.

#include <cstdint>
#include <cstdio>
#include <vector>

namespace model {

// The file holds exactly bytes.size() bytes, now in `bytes`.
inline bool ReadExactly(const char* path, std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  const bool at_end = std::fgetc(file) == EOF;
  std::fclose(file);
  return got == bytes.size() && at_end;
}

// `bytes` written as the whole file; false if any of it was not.
inline bool WriteWhole(const char* path, const std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace model
