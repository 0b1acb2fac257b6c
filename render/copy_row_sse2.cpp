#include <emmintrin.h>

#include <cstring>

#include "copy_row.h"

// Long rows go to memcpy, which is at its best there; short ones use two
// overlapping blocks of the largest size that fits.
void CopyRow_SSE2(const uint8_t* src, uint8_t* dst, size_t count) {
  if (count >= 256) {
    std::memcpy(dst, src, count);
  } else if (count >= 16) {
    // Loads in address order, the overlapping last block after the rest.
    const size_t last = count - 16;
    for (size_t i = 0; i < last; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + last),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + last)));
  } else if (count >= 8) {
    uint64_t head, tail;
    std::memcpy(&head, src, 8);
    std::memcpy(&tail, src + count - 8, 8);
    std::memcpy(dst, &head, 8);
    std::memcpy(dst + count - 8, &tail, 8);
  } else if (count >= 4) {
    uint32_t head, tail;
    std::memcpy(&head, src, 4);
    std::memcpy(&tail, src + count - 4, 4);
    std::memcpy(dst, &head, 4);
    std::memcpy(dst + count - 4, &tail, 4);
  } else {
    for (size_t i = 0; i < count; ++i) dst[i] = src[i];
  }
}
