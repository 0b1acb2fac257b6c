// SPDX-License-Identifier: MIT
// Applies the test model to the frames of a transition as MLT hands them to the
// frei0r plug-in: top-down frames in, each turned into the bottom-up DIB the
// DLL would see (the frame's last row first), the model's frame turned back.
//   model_frames A.rgb B.rgb WIDTH HEIGHT COUNT OUT.rgb
// A.rgb and B.rgb hold COUNT frames each of packed RGB24 (any order of the
// three channels: the model treats them alike); frame k of OUT.rgb is the
// model at progress k / (COUNT - 1), the progress MLT's keyframes give.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "diamond_model.h"
#include "frame_layouts.h"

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

int Usage() {
  std::fprintf(stderr, "usage: model_frames A.rgb B.rgb WIDTH HEIGHT COUNT OUT.rgb\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) return Usage();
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
    const Bytes dib_a = ToBottomUpDib(a, width, height), dib_b = ToBottomUpDib(b, width, height);
    Bytes dest = dib_a;
    const float progress = static_cast<float>(static_cast<double>(index) / (count - 1));
    model::ApplyEffect(dest.data(), dib_a.data(), dib_b.data(), width, progress, 0, 0, width,
                       height);
    const Bytes expected = ToTopDown(dest, width, height);
    if (std::fwrite(expected.data(), 1, expected.size(), out) != expected.size()) status = 2;
  }
  std::fclose(file_a);
  std::fclose(file_b);
  if (std::fclose(out) != 0) status = 2;
  return status;
}
