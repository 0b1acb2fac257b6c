// Applies the test model to two decoded video frames, as the plug-in sees
// them inside the editor: frames top-down BGR in, bottom-up DIBs to the
// model, the expected frame top-down BGR out.
//   model_frame A.raw B.raw WIDTH HEIGHT INDEX COUNT OUT.raw
// The progress is INDEX / (COUNT - 1), as fxhost pipe sends it.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "diamond_model.h"

namespace {

bool ReadAll(const char* path, std::vector<uint8_t>& bytes) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return got == bytes.size();
}

std::vector<uint8_t> ToBottomUp(const std::vector<uint8_t>& top_down, int width, int height) {
  const int stride = model::Stride(width);
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * height, 0);
  for (int line = 0; line < height; ++line) {
    for (int i = 0; i < width * 3; ++i) {
      bits[(height - 1 - line) * stride + i] = top_down[line * width * 3 + i];
    }
  }
  return bits;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr, "usage: model_frame A.raw B.raw WIDTH HEIGHT INDEX COUNT OUT.raw\n");
    return 2;
  }
  const int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
  const int index = std::atoi(argv[5]), count = std::atoi(argv[6]);
  std::vector<uint8_t> a(static_cast<size_t>(width) * height * 3), b(a.size());
  if (!ReadAll(argv[1], a) || !ReadAll(argv[2], b)) {
    std::fprintf(stderr, "model_frame: cannot read the frames\n");
    return 2;
  }
  std::vector<uint8_t> bits_a = ToBottomUp(a, width, height), bits_b = ToBottomUp(b, width, height);
  std::vector<uint8_t> dest = bits_a;
  const float progress = static_cast<float>(static_cast<double>(index) / (count - 1));
  model::ApplyEffect(dest.data(), bits_a.data(), bits_b.data(), width, progress, 0, 0, width,
                     height);
  const int stride = model::Stride(width);
  std::vector<uint8_t> out(a.size());
  for (int line = 0; line < height; ++line) {
    for (int i = 0; i < width * 3; ++i)
      out[line * width * 3 + i] = dest[(height - 1 - line) * stride + i];
  }
  FILE* file = std::fopen(argv[7], "wb");
  if (file == nullptr || std::fwrite(out.data(), 1, out.size(), file) != out.size()) return 2;
  std::fclose(file);
  return 0;
}
