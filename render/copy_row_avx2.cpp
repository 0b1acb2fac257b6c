// Built with AVX2 code generation enabled for this file alone; it runs only
// where the CPU and the OS support AVX2 (see ChosenCopyRow).
#include <immintrin.h>

#include <cstring>

#include "copy_row.h"

void CopyRow_AVX2(const uint8_t* src, uint8_t* dst, size_t count) {
  if (count < 32) {
    CopyRow_SSE2(src, dst, count);
    return;
  }
  if (count >= 1024) {
    std::memcpy(dst, src, count);
    return;
  }
  // Loads in address order, the overlapping last block after the rest.
  const size_t last = count - 32;
  for (size_t i = 0; i < last; i += 32) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + last),
                      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + last)));
  _mm256_zeroupper();
}
