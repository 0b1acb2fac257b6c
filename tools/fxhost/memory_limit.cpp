// SPDX-License-Identifier: MIT
#include "memory_limit.h"

#include "host_error.h"

namespace fxhost {

// Builds the one error text that both throwers below end with, so a frame refused for its size and
// a failed allocation read alike to the user.
std::string MemoryLimitText() {
  return "fxhost holds frames of at most " + std::to_string(kMaxFramePixels) +
         " pixels, such as 4096x4096 (a 32-bit program, it has 2 GiB of address space)";
}

void CheckFramePixels(int64_t width, int64_t height, const std::string& what) {
  // The limit itself passes: 4096x4096 is accepted, 4097x4096 throws.
  if (width * height <= kMaxFramePixels) return;
  throw HostError(what + ": " + std::to_string(width) + "x" + std::to_string(height) +
                  " is too large: " + MemoryLimitText());
}

void ThrowOutOfMemory(const std::string& what) {
  throw HostError(what + ": out of memory: " + MemoryLimitText());
}

}  // namespace fxhost
