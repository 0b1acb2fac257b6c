// SPDX-License-Identifier: MIT
#include "contact_sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pictures.h"
#include "stb_easy_font.h"

namespace fxhost {

namespace {

// Lays out numbered thumbnails in a near-square grid on one light picture, each with its index and
// progress below it. ContactSheetThumbnail is called first, to learn the size to scale frames to,
// and MakeContactSheet then places the scaled pictures. Both take the column count from
// ContactSheetColumns, so they must be given the same number of frames to agree on the grid.
constexpr int kThumbBox = 240;
constexpr int kSheetWidth = 4096;
constexpr int kGap = 8;
constexpr int kLabelHeight = 26;
constexpr int kTextScale = 2;

// Copies whole rows without clipping, unlike FillRect, so the source must lie entirely inside the
// target.
void Blit(RgbPicture& target, const RgbPicture& source, int left, int top) {
  for (int y = 0; y < source.height; ++y) {
    std::memcpy(&target.pixels[(static_cast<size_t>(top + y) * target.width + left) * 3],
                &source.pixels[static_cast<size_t>(y) * source.width * 3],
                static_cast<size_t>(source.width) * 3);
  }
}

void FillRect(RgbPicture& target, int left, int top, int right, int bottom, uint8_t shade) {
  for (int y = std::max(top, 0); y < std::min(bottom, target.height); ++y) {
    for (int x = std::max(left, 0); x < std::min(right, target.width); ++x) {
      uint8_t* p = &target.pixels[(static_cast<size_t>(y) * target.width + x) * 3];
      p[0] = p[1] = p[2] = shade;
    }
  }
}

// stb_easy_font lays text out as axis-aligned quads; filling them draws it.
void DrawText(RgbPicture& target, const char* text, int left, int top) {
  // Static, so the 64 KB stay off the stack, but concurrent calls would share the buffer.
  static char vertices[64 * 1024];
  const int quads =
      stb_easy_font_print(0, 0, const_cast<char*>(text), nullptr, vertices, sizeof vertices);
  for (int q = 0; q < quads; ++q) {
    float corner[4][2];
    // A vertex is 16 bytes: x, y and z as floats, then a colour. Only x and y are read, and
    // corners 0 and 2 are opposite ones.
    for (int v = 0; v < 4; ++v) std::memcpy(corner[v], vertices + (q * 4 + v) * 16, 8);
    const int x0 = left + static_cast<int>(corner[0][0] * kTextScale);
    const int y0 = top + static_cast<int>(corner[0][1] * kTextScale);
    const int x1 = left + static_cast<int>(corner[2][0] * kTextScale);
    const int y1 = top + static_cast<int>(corner[2][1] * kTextScale);
    FillRect(target, x0, y0, x1, y1, 20);
  }
}

// The square root rounded up: 10 frames give 4 columns. The count must be at least 1, as both
// callers divide by the result.
int ContactSheetColumns(int count) {
  return std::min(count, std::max(1, static_cast<int>(std::ceil(std::sqrt(count * 1.0)))));
}

}  // namespace

ThumbnailSize ContactSheetThumbnail(int count, int width, int height) {
  // Up to 16 columns the box stays 240; 1000 frames need 32 columns, so it shrinks to 4096 / 32 -
  // 8 = 120.
  const int box =
      std::max(16, std::min(kThumbBox, kSheetWidth / ContactSheetColumns(count) - kGap));
  ThumbnailSize size;
  size.width = std::min(box, width);
  size.height = std::max(1, static_cast<int>(int64_t{height} * size.width / width));
  // Fitting the width first can leave tall pictures too high: 360x640 gives 240x426, then becomes
  // 135x240.
  if (size.height > box) {
    size.height = box;
    size.width = std::max(1, static_cast<int>(int64_t{width} * box / height));
  }
  return size;
}

RgbPicture MakeContactSheet(const std::vector<RgbPicture>& thumbnails,
                            const std::vector<float>& progresses) {
  const int count = static_cast<int>(thumbnails.size());
  const int columns = ContactSheetColumns(count);
  const int rows = (count + columns - 1) / columns;
  // The first thumbnail sets the cell size, so all must share its size, and the list must not be
  // empty.
  const int thumb_width = thumbnails[0].width;
  const int thumb_height = thumbnails[0].height;
  // The label is as wide as "999: 0.999" at the text scale.
  const int cell_width = std::max(thumb_width, 120) + kGap;
  const int cell_height = thumb_height + kLabelHeight + kGap;

  RgbPicture sheet;
  // The extra gap closes the right edge: four columns of 240-pixel thumbnails take 4 * 248 + 8 =
  // 1000 pixels.
  sheet.width = columns * cell_width + kGap;
  sheet.height = rows * cell_height + kGap;
  sheet.pixels.assign(static_cast<size_t>(sheet.width) * sheet.height * 3, 235);
  for (int i = 0; i < count; ++i) {
    const int left = kGap + (i % columns) * cell_width;
    const int top = kGap + (i / columns) * cell_height;
    Blit(sheet, thumbnails[i], left, top);
    char label[32];
    std::snprintf(label, sizeof label, "%d: %.3f", i, progresses[i]);
    DrawText(sheet, label, left + 2, top + thumb_height + 6);
  }
  return sheet;
}

}  // namespace fxhost
