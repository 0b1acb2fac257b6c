// SPDX-License-Identifier: MIT
// Applies the test model to the frames of a transition as MLT hands them to the
// frei0r plug-in: top-down frames in, each turned into the bottom-up DIB the
// DLL would see (the frame's last row first), the model's frame turned back.
//   model_frames A.rgb B.rgb WIDTH HEIGHT COUNT OUT.rgb
//       [SOFTNESS OUTER_FIRST RINGS CENTRE_X CENTRE_Y EASING]
// A.rgb and B.rgb hold COUNT frames each of packed RGB24 (any order of the
// three channels: the model treats them alike); frame k of OUT.rgb is the
// model at progress k / (COUNT - 1), the progress MLT's keyframes give. The
// six values after OUT.rgb are the plug-in's choices as a job sets them (its
// property texts: 0 to 1, a 0 or 1, rings over 64, an easing's name); then the
// model of the frame with those choices is drawn instead.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "diamond_model.h"
#include "frame_layouts.h"
#include "frei0r_choices_model.h"
#include "top_down_model.h"

using diamond::BottomUpRow;

namespace {

using Bytes = std::vector<uint8_t>;

bool ReadFrame(FILE* file, Bytes& frame) {
  return std::fread(frame.data(), 1, frame.size(), file) == frame.size();
}

Bytes ToBottomUpDib(const Bytes& top_down, int width, int height) {
  const size_t row = static_cast<size_t>(width) * 3;
  const size_t stride = static_cast<size_t>(model::Stride(width));
  Bytes dib(stride * height, 0);
  for (int line = 0; line < height; ++line) {
    for (size_t i = 0; i < row; ++i)
      dib[BottomUpRow(height, line) * stride + i] = top_down[line * row + i];
  }
  return dib;
}

Bytes ToTopDown(const Bytes& dib, int width, int height) {
  const size_t row = static_cast<size_t>(width) * 3;
  const size_t stride = static_cast<size_t>(model::Stride(width));
  Bytes top_down(row * height);
  for (int line = 0; line < height; ++line) {
    for (size_t i = 0; i < row; ++i)
      top_down[line * row + i] = dib[BottomUpRow(height, line) * stride + i];
  }
  return top_down;
}

// The frame with choices, as the frei0r plug-in draws top-down RGBA: each
// RGB24 pixel gets an alpha byte, which the model treats as it treats the
// others, and loses it again.
Bytes ChosenFrame(const Bytes& a, const Bytes& b, int width, int height, double progress,
                  const model::Choices& choices) {
  const size_t pixels = static_cast<size_t>(width) * height;
  Bytes rgba_a(pixels * 4, 255), rgba_b(pixels * 4, 255);
  for (size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 3; ++c) {
      rgba_a[4 * i + c] = a[3 * i + c];
      rgba_b[4 * i + c] = b[3 * i + c];
    }
  }
  const Bytes drawn =
      model::TopDownChosenRgbaFrame(rgba_a.data(), rgba_b.data(), width, height, progress, choices);
  Bytes rgb(pixels * 3);
  for (size_t i = 0; i < pixels; ++i) {
    for (int c = 0; c < 3; ++c) rgb[3 * i + c] = drawn[4 * i + c];
  }
  return rgb;
}

int Usage() {
  std::fprintf(stderr,
               "usage: model_frames A.rgb B.rgb WIDTH HEIGHT COUNT OUT.rgb "
               "[SOFTNESS OUTER_FIRST RINGS CENTRE_X CENTRE_Y EASING]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && argc != 13) return Usage();
  const bool chosen = argc == 13;
  model::Frei0rValues values;
  if (chosen) {
    values.softness = std::atof(argv[7]);
    values.outer_first = std::atoi(argv[8]) != 0;
    values.rings = std::atof(argv[9]);
    values.centre_x = std::atof(argv[10]);
    values.centre_y = std::atof(argv[11]);
    values.easing = argv[12];
  }
  const model::Choices choices = model::Frei0rPictureChoices(values);
  const int width = std::atoi(argv[3]), height = std::atoi(argv[4]), count = std::atoi(argv[5]);
  if (width < 1 || height < 1 || count < 2) return Usage();
  FILE* file_a = std::fopen(argv[1], "rb");
  FILE* file_b = std::fopen(argv[2], "rb");
  FILE* out = std::fopen(argv[6], "wb");
  if (file_a == nullptr || file_b == nullptr || out == nullptr) {
    std::fprintf(stderr, "model_frames: cannot open the frame files\n");
    return 2;
  }
  Bytes a(static_cast<size_t>(width) * height * 3), b(a.size());
  int status = 0;
  for (int index = 0; index < count && status == 0; ++index) {
    if (!ReadFrame(file_a, a) || !ReadFrame(file_b, b)) {
      std::fprintf(stderr, "model_frames: fewer than %d frames\n", count);
      status = 2;
      break;
    }
    Bytes expected;
    if (chosen) {
      expected =
          ChosenFrame(a, b, width, height, static_cast<double>(index) / (count - 1), choices);
    } else {
      const Bytes dib_a = ToBottomUpDib(a, width, height);
      const Bytes dib_b = ToBottomUpDib(b, width, height);
      Bytes dest = dib_a;
      const float progress = static_cast<float>(static_cast<double>(index) / (count - 1));
      model::ApplyEffect(dest.data(), dib_a.data(), dib_b.data(), width, progress, 0, 0, width,
                         height);
      expected = ToTopDown(dest, width, height);
    }
    if (std::fwrite(expected.data(), 1, expected.size(), out) != expected.size()) status = 2;
  }
  std::fclose(file_a);
  std::fclose(file_b);
  if (std::fclose(out) != 0) status = 2;
  return status;
}
