// SPDX-License-Identifier: MIT
// How far a wipe through the luma map is from the plug-in: B's share of
// every pixel of every frame of a host's N-frame transition from a black A to
// a white B, against the model's frame k at progress k / DENOMINATOR: N - 1
// is the plug-in as MLT drives it with progress="0=0;-1=1" over the same
// frames, N is the progress MLT's luma itself gives frame k.
//   luma_share_difference FRAMES.rgba WIDTH HEIGHT N DENOMINATOR LEVEL_A LEVEL_B
// FRAMES.rgba holds the host's N frames as top-down RGBA ("-": standard
// input, so that a host's frames need not be stored). LEVEL_A and
// LEVEL_B are the red levels the host gives for plain A and plain B (its
// colour conversions need not give 0 and 255), so the host's share is
// (red - LEVEL_A) / (LEVEL_B - LEVEL_A). Prints the largest difference and
// where it is, the mean difference, and the largest difference frame by frame.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "top_down_model.h"

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr,
                 "usage: luma_share_difference FRAMES.rgba WIDTH HEIGHT N DENOMINATOR LEVEL_A "
                 "LEVEL_B\n");
    return 2;
  }
  const int width = std::atoi(argv[2]), height = std::atoi(argv[3]), frames = std::atoi(argv[4]);
  const int denominator = std::atoi(argv[5]);
  const double level_a = std::atof(argv[6]), level_b = std::atof(argv[7]);
  if (width < 8 || height < 8 || frames < 2 || denominator < 1 || level_b == level_a) {
    std::fprintf(stderr, "luma_share_difference: bad size, frame count or levels\n");
    return 2;
  }
  const size_t pixels = static_cast<size_t>(width) * height, frame_bytes = pixels * 4;
  const bool from_stdin = std::string(argv[1]) == "-";
  FILE* file = from_stdin ? stdin : std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "luma_share_difference: cannot open %s\n", argv[1]);
    return 2;
  }
  std::vector<uint8_t> black(frame_bytes), white(frame_bytes, 0xFF), got(frame_bytes);
  for (size_t i = 3; i < frame_bytes; i += 4) black[i] = 0xFF;  // opaque, as the host's are
  double largest = 0.0, sum = 0.0;
  int largest_frame = 0;
  size_t largest_pixel = 0;
  std::vector<double> largest_of_frame(frames, 0.0);
  for (int k = 0; k < frames; ++k) {
    if (std::fread(got.data(), 1, frame_bytes, file) != frame_bytes) {
      std::fprintf(stderr, "luma_share_difference: %s holds fewer than %d frames\n", argv[1],
                   frames);
      return 2;
    }
    const double progress = static_cast<double>(k) / denominator;
    const std::vector<uint8_t> expected =
        model::TopDownRgbaFrame(black.data(), white.data(), width, height, progress);
    for (size_t p = 0; p < pixels; ++p) {
      const double host = (got[p * 4] - level_a) / (level_b - level_a);
      const double plugin = expected[p * 4] / 255.0;
      const double difference = std::fabs(host - plugin);
      sum += difference;
      if (difference > largest_of_frame[k]) largest_of_frame[k] = difference;
      if (difference > largest) {
        largest = difference;
        largest_frame = k;
        largest_pixel = p;
      }
    }
  }
  if (!from_stdin) std::fclose(file);
  std::printf("largest %.4f frame %d x %zu y %zu\n", largest, largest_frame, largest_pixel % width,
              largest_pixel / width);
  std::printf("mean %.4f\n", sum / (static_cast<double>(pixels) * frames));
  std::printf("by frame");
  for (const double value : largest_of_frame) std::printf(" %.4f", value);
  std::printf("\n");
  return 0;
}
