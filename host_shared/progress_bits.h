// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace diamond {

// The host's double progress as the bits of the nearest single-precision
// value (ties to even), which the renderer then treats exactly as the DLL
// treats the float its host passes. Worked out on the double's bits alone, so
// that neither the rounding mode nor flush-to-zero the host may have set can
// change the picture. NaN stays NaN (quiet, sign and leading payload bits
// kept), and values beyond the single-precision range become infinities.
uint32_t NearestSingleBits(double value);

}  // namespace diamond
