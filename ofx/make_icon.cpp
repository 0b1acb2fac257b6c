// SPDX-License-Identifier: MIT
// Draws the bundle's icon with the renderer itself: a frame of the
// transition between two colour ramps, written as a PNG (uncompressed
// deflate, so no image library is needed).
// Usage: make_ofx_icon OUTPUT.png     writes the icon
//        make_ofx_icon --check ICON.png  exits 1 unless ICON.png is those bytes
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "diamond/transition.h"
#include "frame_layouts.h"

using diamond::kRenderDone;
using diamond::kRgbaPixelBytes;
using diamond::RenderTransition;
using diamond::TransitionFrames;

namespace {

// Builds the whole PNG in memory before touching any output, then main either writes those bytes
// or compares them with an existing file. DrawIcon blends two Ramp pictures through
// RenderTransition, turns the result into PNG rows, and passes them through StoredZlib and
// AppendChunk. An empty vector stands for a failed render, which main turns into exit code 1. The
// encoding has no settings or timestamps, so --check can compare byte for byte.
constexpr int32_t kSide = 128;
constexpr uint32_t kProgressBits = 0x3F000000u;  // 0.5: the first ring of the second half

// Most significant byte first whatever the machine's byte order, as PNG's numbers and zlib's
// checksum need: 128 becomes 00 00 00 80.
void Append32(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

uint32_t Crc32(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void AppendChunk(std::vector<uint8_t>& png, const char type[4], const std::vector<uint8_t>& data) {
  Append32(png, uint32_t(data.size()));
  // Taken after the length is written: the CRC covers the type and the data, but not the length.
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  Append32(png, Crc32(png.data() + start, png.size() - start));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::vector<uint8_t> StoredZlib(const std::vector<uint8_t>& raw) {
  // Deflate with a 32 KB window; the second byte makes the pair a multiple of 31, as zlib requires
  // (0x7801 = 31 * 991).
  std::vector<uint8_t> out = {0x78, 0x01};
  size_t at = 0;
  // The body runs once even for empty input, since the stream must still hold a block marked
  // final.
  do {
    // A stored block's length has 16 bits. The icon's 128 * 513 = 65664 bytes therefore take two
    // blocks, of 65535 and 129 bytes.
    const size_t block = raw.size() - at < 65535 ? raw.size() - at : 65535;
    out.push_back(at + block == raw.size() ? 1 : 0);
    out.push_back(uint8_t(block));
    out.push_back(uint8_t(block >> 8));
    // The length's complement follows it, low byte first like the length itself: 129 is stored as
    // 81 00 7E FF.
    out.push_back(uint8_t(~block));
    out.push_back(uint8_t(~block >> 8));
    out.insert(out.end(), raw.begin() + ptrdiff_t(at), raw.begin() + ptrdiff_t(at + block));
    at += block;
  } while (at < raw.size());
  // Adler-32 over the uncompressed bytes, not over the blocks built above.
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  Append32(out, (b << 16) | a);
  return out;
}

std::vector<uint8_t> Ramp(uint8_t red, uint8_t green, uint8_t blue) {
  std::vector<uint8_t> frame(size_t(kSide) * kSide * 4);
  for (int32_t y = 0; y < kSide; ++y) {
    for (int32_t x = 0; x < kSide; ++x) {
      uint8_t* pixel = &frame[(size_t(y) * kSide + size_t(x)) * 4];
      // Runs from 128 at pixel (0, 0) to 128 + 254 / 2 = 255 at the opposite corner, so a channel
      // goes from about half its value to all of it and cannot overflow a byte.
      const int32_t shade = 128 + (x + y) / 2;
      pixel[0] = uint8_t(red * shade / 255);
      pixel[1] = uint8_t(green * shade / 255);
      pixel[2] = uint8_t(blue * shade / 255);
      pixel[3] = 255;
    }
  }
  return frame;
}

std::vector<uint8_t> ReadFile(const char* path, bool* read) {
  std::vector<uint8_t> bytes;
  std::FILE* file = std::fopen(path, "rb");
  *read = file != nullptr;
  if (file == nullptr) return bytes;
  uint8_t chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

std::vector<uint8_t> DrawIcon();

}  // namespace

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::strcmp(argv[1], "--check") == 0;
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: make_ofx_icon OUTPUT.png | --check ICON.png\n");
    return 2;
  }
  const std::vector<uint8_t> png = DrawIcon();
  if (png.empty()) return 1;
  if (check) {
    bool read = false;
    // ReadFile sets `read` here, before the tests below use it. A file that cannot be opened gives
    // no bytes, which never equal the non-empty icon.
    const bool same = ReadFile(argv[2], &read) == png;
    if (!read) std::fprintf(stderr, "make_ofx_icon: cannot read %s\n", argv[2]);
    if (read && !same)
      std::fprintf(stderr, "make_ofx_icon: %s is not the icon the renderer draws\n", argv[2]);
    return read && same ? 0 : 1;
  }
  std::FILE* file = std::fopen(argv[1], "wb");
  if (file == nullptr) {
    std::fprintf(stderr, "make_ofx_icon: cannot write %s\n", argv[1]);
    return 2;
  }
  const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  // fclose comes first in the condition so that the file is closed even after a short write; it
  // also flushes, so a full disk may show only here.
  return std::fclose(file) == 0 && written ? 0 : 1;
}

namespace {

std::vector<uint8_t> DrawIcon() {
  const std::vector<uint8_t> picture_a = Ramp(40, 70, 160);
  const std::vector<uint8_t> picture_b = Ramp(250, 170, 40);
  std::vector<uint8_t> picture(picture_a.size());
  const TransitionFrames frames{
      picture_a.data(),        picture_b.data(), picture.data(), kSide, kSide,
      kSide * kRgbaPixelBytes, kRgbaPixelBytes};
  if (RenderTransition(frames, kProgressBits) != kRenderDone) return {};

  // PNG rows run top-down; the renderer's row 0 is the picture's bottom.
  std::vector<uint8_t> raw;
  for (int32_t y = kSide - 1; y >= 0; --y) {
    raw.push_back(0);  // no filter
    const uint8_t* row = &picture[size_t(y) * kSide * 4];
    raw.insert(raw.end(), row, row + kSide * 4);
  }
  // Width, height and five single bytes make the 13 bytes an IHDR chunk must have.
  std::vector<uint8_t> header;
  Append32(header, kSide);
  Append32(header, kSide);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, no interlace
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", StoredZlib(raw));
  AppendChunk(png, "IEND", {});
  return png;
}

}  // namespace
