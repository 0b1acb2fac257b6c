// SPDX-License-Identifier: MIT
// The test model's frame with the transition's choices for two top-down
// frames of 4-byte pixels (OBS's BGRA output; the pattern is positions only,
// the blend byte by byte, so the channel order does not matter):
//   obs_model_frame A B WIDTH HEIGHT PROGRESS SOFTNESS OUTER_FIRST CELLS
//                   CENTRE_X CENTRE_Y EASING OUT
// PROGRESS is the single-precision progress as a decimal; the choices are
// the model's integers, CENTRE_Y in 65536ths of the picture from its top.
// Below 8 x 8, and over 16384 on a side (beyond the module's shader), the
// module shows the end point nearer the progress.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "choices_model.h"
#include "top_down_model.h"

namespace {

constexpr int kMaxShaderSide = 16384;

bool ReadExactly(const char* path, std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  const bool at_end = std::fgetc(file) == EOF;
  std::fclose(file);
  return got == bytes.size() && at_end;
}

std::vector<uint8_t> ModelFrame(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                int width, int height, float progress,
                                const model::Choices& picture_choices) {
  if (width < 8 || height < 8 || width > kMaxShaderSide || height > kMaxShaderSide) {
    return progress >= 0.5f ? b : a;  // NaN: A
  }
  // The pattern's rows run bottom-up: its centre is the picture's from the
  // bottom.
  model::Choices choices = picture_choices;
  choices.centre_y = 65536 - picture_choices.centre_y;
  const std::vector<uint8_t> up_a = model::FlippedRgba(a.data(), width, height);
  const std::vector<uint8_t> up_b = model::FlippedRgba(b.data(), width, height);
  std::vector<uint8_t> dest(a.size());
  model::DrawChosenRegion(dest.data(), up_a.data(), up_b.data(), width, height,
                          ptrdiff_t{width} * 4, 4, progress, choices);
  return model::FlippedRgba(dest.data(), width, height);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 13) {
    std::fprintf(stderr,
                 "usage: obs_model_frame A B WIDTH HEIGHT PROGRESS SOFTNESS OUTER_FIRST CELLS "
                 "CENTRE_X CENTRE_Y EASING OUT\n");
    return 2;
  }
  const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  const float progress = std::strtof(argv[5], nullptr);
  model::Choices choices;
  choices.softness = std::atoi(argv[6]);
  choices.outer_first = std::atoi(argv[7]) != 0;
  choices.cells = std::atoi(argv[8]);
  choices.centre_x = std::atoi(argv[9]);
  choices.centre_y = std::atoi(argv[10]);
  choices.easing = std::atoi(argv[11]);
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "obs_model_frame: bad size\n");
    return 2;
  }
  std::vector<uint8_t> a(static_cast<size_t>(width) * height * 4), b(a.size());
  if (!ReadExactly(argv[1], a) || !ReadExactly(argv[2], b)) {
    std::fprintf(stderr, "obs_model_frame: the frames are missing or not %dx%d pixels\n", width,
                 height);
    return 2;
  }
  const std::vector<uint8_t> out = ModelFrame(a, b, width, height, progress, choices);
  FILE* file = std::fopen(argv[12], "wb");
  if (file == nullptr) return 2;
  const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
  return std::fclose(file) == 0 && written ? 0 : 2;
}
