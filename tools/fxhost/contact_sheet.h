#pragma once

#include <vector>

#include "dib_frame.h"

namespace fxhost {

// A grid of the frames in order, each scaled down, with its progress printed
// under it.
RgbPicture MakeContactSheet(const std::vector<RgbPicture>& frames,
                            const std::vector<float>& progresses);

}  // namespace fxhost
