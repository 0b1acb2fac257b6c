// SPDX-License-Identifier: MIT
#pragma once

// The model's frame for a frei0r host's top-down RGBA frames: turned
// bottom-up, as the DLL sees its frames, through the model, and back. Below
// 8 x 8 the plug-in shows the nearer end point.

#include <cstdint>
#include <cstring>
#include <vector>

#include "choices_model.h"
#include "diamond_model.h"
#include "frame_layouts.h"

namespace model {

inline std::vector<uint8_t> FlippedRgba(const uint8_t* frame, int width, int height) {
  const size_t row = static_cast<size_t>(width) * 4;
  std::vector<uint8_t> flipped(row * height);
  for (int y = 0; y < height; ++y) {
    std::memcpy(&flipped[diamond::BottomUpRow(height, y) * row], frame + y * row, row);
  }
  return flipped;
}

// `progress` is the host's double; the plug-in rounds it to the nearest float.
inline std::vector<uint8_t> TopDownRgbaFrame(const uint8_t* src_a, const uint8_t* src_b, int width,
                                             int height, double progress) {
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  const float single = static_cast<float>(progress);
  if (width < 8 || height < 8) {
    const uint8_t* nearer = single >= 0.5f ? src_b : src_a;  // NaN: A
    return std::vector<uint8_t>(nearer, nearer + bytes);
  }
  const std::vector<uint8_t> a = FlippedRgba(src_a, width, height);
  const std::vector<uint8_t> b = FlippedRgba(src_b, width, height);
  std::vector<uint8_t> dest(bytes);
  DrawRegion(dest.data(), a.data(), b.data(), width, height, ptrdiff_t{width} * 4, 4, single);
  return FlippedRgba(dest.data(), width, height);
}

// The same with choices whose centre_y is a picture fraction from the top
// in 65536ths, as top-down hosts give it: the pattern runs bottom-up, so its
// centre is 65536 minus the picture's. Below 8 x 8 the choices change nothing.
inline std::vector<uint8_t> TopDownChosenRgbaFrame(const uint8_t* src_a, const uint8_t* src_b,
                                                   int width, int height, double progress,
                                                   const Choices& picture_choices) {
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  const float single = static_cast<float>(progress);
  if (width < 8 || height < 8) return TopDownRgbaFrame(src_a, src_b, width, height, progress);
  Choices pattern_choices = picture_choices;
  pattern_choices.centre_y = 65536 - picture_choices.centre_y;
  const std::vector<uint8_t> a = FlippedRgba(src_a, width, height);
  const std::vector<uint8_t> b = FlippedRgba(src_b, width, height);
  std::vector<uint8_t> dest(bytes);
  DrawChosenRegion(dest.data(), a.data(), b.data(), width, height, ptrdiff_t{width} * 4, 4, single,
                   pattern_choices);
  return FlippedRgba(dest.data(), width, height);
}

}  // namespace model
