// SPDX-License-Identifier: MIT
#pragma once

#include <vector>

#include "dib_frame.h"

namespace fxhost {

struct ThumbnailSize {
  int width = 0, height = 0;
};

// The size each of `count` frames of width x height is scaled to: within a
// square box that shrinks as frames are added, so that the sheet stays about
// 4000 pixels wide at most (and its memory small beside one frame's).
ThumbnailSize ContactSheetThumbnail(int count, int width, int height);

// A grid of the thumbnails in order, each with its progress printed under it.
RgbPicture MakeContactSheet(const std::vector<RgbPicture>& thumbnails,
                            const std::vector<float>& progresses);

}  // namespace fxhost
