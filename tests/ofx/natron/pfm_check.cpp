// SPDX-License-Identifier: MIT
// For the real-host check (natron_check.sh): makes two float pictures as PFM
// files, and compares the PFM a host rendered from them with the model, and
// with the model's picture upside down (to tell a flipped frame from other
// faults).
// Usage: natron_pfm_check make A.pfm B.pfm WIDTH HEIGHT
//        natron_pfm_check compare A.pfm B.pfm OUT.pfm PROGRESS
//            [SOFTNESS OUTER_FIRST RINGS CENTRE_X CENTRE_Y EASING]
// The choices are the host's values (the centre in fractions of the
// picture, Y from the top), turned into the model's by the rules.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "depth_model.h"

namespace {

// RGB floats, rows from the bottom up as PFM stores them: the host's y-up
// rows, so row 0 is the pattern's first row.
struct Pfm {
  int width = 0;
  int height = 0;
  std::vector<float> rgb;
};

bool Read(const char* path, Pfm* picture) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  char tag[3] = {};
  double scale = 0;
  bool ok =
      std::fscanf(file, "%2s %d %d %lf", tag, &picture->width, &picture->height, &scale) == 4 &&
      std::strcmp(tag, "PF") == 0 && scale < 0 && std::fgetc(file) != EOF;  // little-endian
  if (ok) {
    picture->rgb.resize(size_t(picture->width) * size_t(picture->height) * 3);
    ok = std::fread(picture->rgb.data(), 4, picture->rgb.size(), file) == picture->rgb.size();
  }
  std::fclose(file);
  return ok;
}

bool Write(const char* path, const Pfm& picture) {
  std::FILE* file = std::fopen(path, "wb");
  if (file == nullptr) return false;
  std::fprintf(file, "PF\n%d %d\n-1.0\n", picture.width, picture.height);
  const bool ok =
      std::fwrite(picture.rgb.data(), 4, picture.rgb.size(), file) == picture.rgb.size();
  return std::fclose(file) == 0 && ok;
}

Pfm UpsideDown(const Pfm& picture) {
  Pfm flipped = picture;
  const size_t row = size_t(picture.width) * 3;
  for (int y = 0; y < picture.height; ++y) {
    std::memcpy(&flipped.rgb[size_t(y) * row], &picture.rgb[size_t(picture.height - 1 - y) * row],
                row * sizeof(float));
  }
  return flipped;
}

Pfm Model(const Pfm& a, const Pfm& b, float progress, const model::Choices* choices) {
  Pfm out = a;
  if (choices == nullptr) {
    model::DrawSamples(out.rgb.data(), a.rgb.data(), b.rgb.data(), a.width, a.height, 3, progress,
                       model::BlendFloat);
  } else {
    model::DrawChosenSamples(out.rgb.data(), a.rgb.data(), b.rgb.data(), a.width, a.height, 3,
                             progress, *choices, model::BlendFloat);
  }
  return out;
}

int Clamped(double value, int low, int high) {
  return value < low ? low : value > high ? high : int(value);
}

// The host's values as the model's choices: softness in 256ths and rings
// made even, clamped; the centre in 65536ths, its Y counted from the
// pattern's first row, the picture's bottom one.
model::Choices ChoicesOf(char** values) {
  model::Choices choices;
  choices.softness = Clamped(std::trunc(std::atof(values[0]) * 256), 0, 256);
  choices.outer_first = std::atoi(values[1]) != 0;
  choices.cells = Clamped(2 * (std::atoi(values[2]) / 2), 8, 64);
  choices.centre_x = Clamped(std::trunc(std::atof(values[3]) * 65536), 0, 65536);
  choices.centre_y = 65536 - Clamped(std::trunc(std::atof(values[4]) * 65536), 0, 65536);
  choices.easing = std::atoi(values[5]);
  return choices;
}

size_t Differences(const Pfm& expected, const Pfm& got) {
  size_t differ = 0;
  for (size_t i = 0; i < expected.rgb.size(); ++i) {
    differ += std::memcmp(&expected.rgb[i], &got.rgb[i], sizeof(float)) != 0;
  }
  return differ;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "make") {
    Pfm a, b;
    a.width = b.width = std::atoi(argv[4]);
    a.height = b.height = std::atoi(argv[5]);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    a.rgb.resize(size_t(a.width) * size_t(a.height) * 3);
    b.rgb.resize(a.rgb.size());
    for (float& sample : a.rgb) sample = value(random);
    for (float& sample : b.rgb) sample = value(random);
    return Write(argv[2], a) && Write(argv[3], b) ? 0 : 1;
  }
  if ((argc != 6 && argc != 12) || std::string(argv[1]) != "compare") {
    std::fprintf(stderr,
                 "usage: natron_pfm_check make A B W H | compare A B OUT PROGRESS "
                 "[SOFTNESS OUTER_FIRST RINGS CENTRE_X CENTRE_Y EASING]\n");
    return 2;
  }
  Pfm a, b, out;
  if (!Read(argv[2], &a) || !Read(argv[3], &b) || !Read(argv[4], &out)) {
    std::printf("cannot read the pictures\n");
    return 1;
  }
  if (out.width != a.width || out.height != a.height) {
    std::printf("the host wrote %d x %d, not %d x %d\n", out.width, out.height, a.width, a.height);
    return 1;
  }
  const float progress = static_cast<float>(std::atof(argv[5]));
  const model::Choices choices = argc == 12 ? ChoicesOf(argv + 6) : model::Choices{};
  const model::Choices* chosen = argc == 12 ? &choices : nullptr;
  const size_t differ = Differences(Model(a, b, progress, chosen), out);
  const size_t flipped =
      Differences(UpsideDown(Model(UpsideDown(a), UpsideDown(b), progress, chosen)), out);
  std::printf("%d x %d at %s: %zu of %zu samples differ from the model (%zu from it upside down)\n",
              a.width, a.height, argv[5], differ, a.rgb.size(), flipped);
  return differ == 0 ? 0 : 1;
}
