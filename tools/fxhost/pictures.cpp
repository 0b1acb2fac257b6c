#include "pictures.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "host_error.h"
#include "plugin_host.h"
#include "stb_image.h"
#include "stb_image_resize.h"
#include "stb_image_write.h"

namespace fxhost {

namespace {

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File OpenFile(const std::string& path, const wchar_t* mode) {
  return File(_wfopen(WideFromUtf8(path).c_str(), mode));
}

void WriteToFile(void* context, void* data, int size) {
  std::fwrite(data, 1, static_cast<size_t>(size), static_cast<FILE*>(context));
}

uint8_t Clamp(double value) {
  return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
}

}  // namespace

RgbPicture LoadPicture(const std::string& path) {
  File file = OpenFile(path, L"rb");
  if (!file) throw HostError(path + ": cannot open the picture");
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_file(file.get(), &width, &height, &channels, 3);
  if (pixels == nullptr) {
    throw HostError(path + ": not a picture that can be read (" + stbi_failure_reason() + ")");
  }
  RgbPicture picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.assign(pixels, pixels + static_cast<size_t>(width) * height * 3);
  stbi_image_free(pixels);
  return picture;
}

void SavePng(const std::string& path, const RgbPicture& picture) {
  const std::string temporary = path + ".part";
  bool written = false;
  {
    File file = OpenFile(temporary, L"wb");
    if (!file) throw HostError(path + ": cannot be written");
    written = stbi_write_png_to_func(WriteToFile, file.get(), picture.width, picture.height, 3,
                                     picture.pixels.data(), picture.width * 3) != 0 &&
              std::ferror(file.get()) == 0;
    written = std::fflush(file.get()) == 0 && written;
  }
  if (!written || !MoveFileExW(WideFromUtf8(temporary).c_str(), WideFromUtf8(path).c_str(),
                               MOVEFILE_REPLACE_EXISTING)) {
    DeleteFileW(WideFromUtf8(temporary).c_str());
    throw HostError(path + ": cannot be written");
  }
}

RgbPicture ResizePicture(const RgbPicture& picture, int width, int height) {
  if (picture.width == width && picture.height == height) return picture;
  RgbPicture resized;
  resized.width = width;
  resized.height = height;
  resized.pixels.resize(static_cast<size_t>(width) * height * 3);
  stbir_resize_uint8(picture.pixels.data(), picture.width, picture.height, 0, resized.pixels.data(),
                     width, height, 0, 3);
  return resized;
}

RgbPicture BuiltinPictureA(int width, int height) {
  RgbPicture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const double dx = x - width * 0.35, dy = y - height * 0.45;
      const double rings = 0.5 + 0.5 * std::cos(std::sqrt(dx * dx + dy * dy) / 9.0);
      uint8_t* p = &picture.pixels[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = Clamp(150 + 100 * rings);
      p[1] = Clamp(60 + 120.0 * y / height + 40 * rings);
      p[2] = Clamp(30 + 40 * rings);
    }
  }
  return picture;
}

RgbPicture BuiltinPictureB(int width, int height) {
  RgbPicture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool stripe = ((x + 2 * y) / 24) % 2 == 0;
      const bool check = ((x / 40) + (y / 40)) % 2 == 0;
      uint8_t* p = &picture.pixels[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = Clamp(20 + 60.0 * x / width + (check ? 20 : 0));
      p[1] = Clamp(stripe ? 170 : 110);
      p[2] = Clamp(stripe ? 235 : 180);
    }
  }
  return picture;
}

}  // namespace fxhost
