// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The band split every host that draws a frame on several threads uses:
// the first row of band `band` (0 to bands) when `rows` rows (0 or more) are
// split into `bands` bands (1 or more) as evenly as integers allow. Band
// sizes differ by at most one row, and with more bands than rows some are
// empty. Which thread draws which rows never changes a byte.
constexpr int64_t RowBandStart(int64_t rows, int64_t bands, int64_t band) {
  return rows * band / bands;
}
