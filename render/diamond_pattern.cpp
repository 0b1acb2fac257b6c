#include "diamond_pattern.h"

// The lines of neighbouring cells join into seven nested diamonds around the
// region's centre; the quadrant layout mirrors kinds 1<->4 and 2<->3 top to
// bottom, so bottom-up and top-down frames show the same picture.
const int32_t DiamondPattern[64] = {
    3, 4, 3, 4, 2, 1, 2, 1,  //
    4, 3, 4, 3, 1, 2, 1, 2,  //
    3, 4, 3, 4, 2, 1, 2, 1,  //
    4, 3, 4, 3, 1, 2, 1, 2,  //
    1, 2, 1, 2, 4, 3, 4, 3,  //
    2, 1, 2, 1, 3, 4, 3, 4,  //
    1, 2, 1, 2, 4, 3, 4, 3,  //
    2, 1, 2, 1, 3, 4, 3, 4,  //
};
