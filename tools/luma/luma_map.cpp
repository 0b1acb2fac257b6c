// SPDX-License-Identifier: MIT
#include "luma_map.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "frame_layouts.h"
#include "transition_window.h"

namespace {

constexpr uint32_t kHalfWayBits = 0x3F000000u;  // 0.5f

bool ParseSide(const std::string& text, int32_t* side) {
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < kLumaSmallestSide || value > kLumaLargestSide) return false;
  *side = static_cast<int32_t>(value);
  return true;
}

void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// A PNG chunk: length, type, data, and the CRC-32 of type and data.
void AppendChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  AppendBigEndian(out, static_cast<uint32_t>(data.size()));
  const size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  const uLong crc = crc32(0L, out.data() + type_at, static_cast<uInt>(data.size() + 4));
  AppendBigEndian(out, static_cast<uint32_t>(crc));
}

bool EndsWith(const std::string& text, const char* tail) {
  const size_t length = std::strlen(tail);
  if (text.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[text.size() - length + i];
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != tail[i]) return false;
  }
  return true;
}

}  // namespace

bool ParseLumaSize(const std::string& text, int32_t* width, int32_t* height) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  return ParseSide(text.substr(0, x), width) && ParseSide(text.substr(x + 1), height);
}

std::vector<uint8_t> RenderLumaMap(int32_t width, int32_t height) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  const std::vector<uint8_t> white(pixels * kRgbaPixelBytes, 0xFF);
  const std::vector<uint8_t> black(pixels * kRgbaPixelBytes, 0x00);
  std::vector<uint8_t> frame(pixels * kRgbaPixelBytes);
  // Top-down frames, drawn as the frei0r plug-in draws them, so that the map
  // lies over the plug-in's picture.
  RenderTransition(
      TopDownFrames(white.data(), black.data(), frame.data(), width, height, kRgbaPixelBytes),
      kHalfWayBits);
  std::vector<uint8_t> grey(pixels);
  for (size_t i = 0; i < pixels; ++i) grey[i] = frame[i * kRgbaPixelBytes];
  return grey;
}

LumaFormat LumaFormatOf(const std::string& path) {
  if (EndsWith(path, ".png")) return LumaFormat::kPng;
  if (EndsWith(path, ".pgm")) return LumaFormat::kPgm;
  return LumaFormat::kUnknown;
}

std::vector<uint8_t> EncodePng(const std::vector<uint8_t>& grey, int32_t width, int32_t height) {
  // Each row is filter type 0 (none) and its bytes; zlib packs the rows.
  std::vector<uint8_t> rows;
  rows.reserve(grey.size() + static_cast<size_t>(height));
  for (int32_t y = 0; y < height; ++y) {
    rows.push_back(0);
    const auto start = grey.begin() + static_cast<ptrdiff_t>(y) * width;
    rows.insert(rows.end(), start, start + width);
  }
  uLongf packed_size = compressBound(static_cast<uLong>(rows.size()));
  std::vector<uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, rows.data(), static_cast<uLong>(rows.size()), 9) !=
      Z_OK) {
    return {};
  }
  packed.resize(packed_size);

  std::vector<uint8_t> header;
  AppendBigEndian(header, static_cast<uint32_t>(width));
  AppendBigEndian(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 0, 0, 0, 0});  // 8 bits, greyscale, deflate, no interlace
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", packed);
  AppendChunk(png, "IEND", {});
  return png;
}

std::vector<uint8_t> EncodePgm(const std::vector<uint8_t>& grey, int32_t width, int32_t height) {
  const std::string header =
      "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  std::vector<uint8_t> pgm(header.begin(), header.end());
  pgm.insert(pgm.end(), grey.begin(), grey.end());
  return pgm;
}
