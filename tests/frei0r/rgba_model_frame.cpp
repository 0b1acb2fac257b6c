// SPDX-License-Identifier: MIT
// Applies the test model to two top-down RGBA frames as a frei0r host hands
// them to the plug-in, for the tests that run real hosts.
//   rgba_model_frame OUTGOING.rgba INCOMING.rgba WIDTH HEIGHT PROGRESS OUT.rgba
//                    [SOFTNESS OUTER_FIRST RINGS CENTRE_X CENTRE_Y EASING]
// PROGRESS is a decimal number or K/N (the double K / N, as MLT computes a
// mix's progress). The choices, when given, are the plug-in's parameter
// values as a host sets them (OUTER_FIRST 0 or 1, EASING by name).
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame_files.h"
#include "frei0r_choices_model.h"
#include "top_down_model.h"

namespace {

bool ParseProgress(const std::string& text, double* progress) {
  char* end = nullptr;
  const size_t slash = text.find('/');
  if (slash == std::string::npos) {
    *progress = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0';
  }
  const long numerator = std::strtol(text.c_str(), &end, 10);
  if (end != text.c_str() + slash) return false;
  const long denominator = std::strtol(text.c_str() + slash + 1, &end, 10);
  if (*end != '\0' || denominator <= 0) return false;
  *progress = static_cast<double>(numerator) / static_cast<double>(denominator);
  return true;
}

bool ParseNumber(const char* text, double* value) {
  char* end = nullptr;
  *value = std::strtod(text, &end);
  return *text != '\0' && *end == '\0';
}

// The six choice arguments; false when one is not a number (or a known
// easing name).
bool ParseChoices(char** args, model::Frei0rValues* values) {
  double outer_first = 0;
  const bool numbers = ParseNumber(args[0], &values->softness) &&
                       ParseNumber(args[1], &outer_first) && ParseNumber(args[2], &values->rings) &&
                       ParseNumber(args[3], &values->centre_x) &&
                       ParseNumber(args[4], &values->centre_y);
  values->outer_first = outer_first >= 0.5;
  values->easing = args[5];
  return numbers && model::Frei0rEasing(args[5]) >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && argc != 13) {
    std::fprintf(stderr,
                 "usage: rgba_model_frame OUTGOING.rgba INCOMING.rgba WIDTH HEIGHT PROGRESS "
                 "OUT.rgba [SOFTNESS OUTER_FIRST RINGS CENTRE_X CENTRE_Y EASING]\n");
    return 2;
  }
  model::Frei0rValues choices;
  if (argc == 13 && !ParseChoices(argv + 7, &choices)) {
    std::fprintf(stderr, "rgba_model_frame: bad choices\n");
    return 2;
  }
  const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  double progress = 0.0;
  if (width <= 0 || height <= 0 || !ParseProgress(argv[5], &progress)) {
    std::fprintf(stderr, "rgba_model_frame: bad size or progress\n");
    return 2;
  }
  std::vector<uint8_t> outgoing(static_cast<size_t>(width) * height * 4), incoming(outgoing.size());
  if (!model::ReadExactly(argv[1], outgoing) || !model::ReadExactly(argv[2], incoming)) {
    std::fprintf(stderr, "rgba_model_frame: the frames are missing or not %dx%d RGBA\n", width,
                 height);
    return 2;
  }
  const std::vector<uint8_t> out =
      argc == 13
          ? model::TopDownChosenRgbaFrame(outgoing.data(), incoming.data(), width, height, progress,
                                          model::Frei0rPictureChoices(choices))
          : model::TopDownRgbaFrame(outgoing.data(), incoming.data(), width, height, progress);
  return model::WriteWhole(argv[6], out) ? 0 : 2;
}
