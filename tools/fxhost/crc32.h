// SPDX-License-Identifier: MIT
#pragma once

// PNG's CRC-32 (ISO 3309, reflected polynomial 0xEDB88320), fed in pieces:
// over a PNG chunk's type and data, or over a whole file.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fxhost {

class Crc32 {
 public:
  void Add(const uint8_t* data, size_t count) {
    static const std::vector<uint32_t> table = MakeTable();
    for (size_t i = 0; i < count; ++i) value_ = table[(value_ ^ data[i]) & 0xFF] ^ (value_ >> 8);
  }
  uint32_t Value() const { return value_ ^ 0xFFFFFFFFu; }

 private:
  static std::vector<uint32_t> MakeTable() {
    std::vector<uint32_t> table(256);
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    return table;
  }
  uint32_t value_ = 0xFFFFFFFFu;
};

}  // namespace fxhost
