// SPDX-License-Identifier: MIT
// The test model's frame with the transition's choices for two top-down
// frames of 4-byte pixels (OBS's BGRA output; the pattern is positions only,
// the blend byte by byte, so the channel order does not matter):
//   obs_model_frame A B WIDTH HEIGHT PROGRESS OUT
//                   SOFTNESS OUTER_FIRST CELLS CENTRE_X CENTRE_Y EASING
// PROGRESS is the single-precision progress as a decimal; the choices are
// the model's integers, CENTRE_Y in 65536ths of the picture from its top.
// Below 8 x 8, and over 16384 on a side (beyond the module's shader), the
// module shows the end point nearer the progress.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "choices_model.h"
#include "frame_files.h"
#include "top_down_model.h"

namespace {

constexpr int kMaxShaderSide = 16384;

model::Choices ChoicesOf(char** args) {
  model::Choices choices;
  choices.softness = std::atoi(args[0]);
  choices.outer_first = std::atoi(args[1]) != 0;
  choices.cells = std::atoi(args[2]);
  choices.centre_x = std::atoi(args[3]);
  choices.centre_y = std::atoi(args[4]);
  choices.easing = std::atoi(args[5]);
  return choices;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 13) {
    std::fprintf(stderr,
                 "usage: obs_model_frame A B WIDTH HEIGHT PROGRESS OUT SOFTNESS OUTER_FIRST CELLS "
                 "CENTRE_X CENTRE_Y EASING\n");
    return 2;
  }
  const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  const float progress = std::strtof(argv[5], nullptr);
  if (width <= 0 || height <= 0) {
    std::fprintf(stderr, "obs_model_frame: bad size\n");
    return 2;
  }
  std::vector<uint8_t> a(static_cast<size_t>(width) * height * 4), b(a.size());
  if (!model::ReadExactly(argv[1], a) || !model::ReadExactly(argv[2], b)) {
    std::fprintf(stderr, "obs_model_frame: the frames are missing or not %dx%d pixels\n", width,
                 height);
    return 2;
  }
  const bool too_large = width > kMaxShaderSide || height > kMaxShaderSide;
  const std::vector<uint8_t> out =
      too_large ? (progress >= 0.5f ? b : a)  // NaN: A
                : model::TopDownChosenRgbaFrame(a.data(), b.data(), width, height, progress,
                                                ChoicesOf(argv + 7));
  return model::WriteWhole(argv[6], out) ? 0 : 2;
}
