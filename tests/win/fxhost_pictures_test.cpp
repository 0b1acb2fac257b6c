// SPDX-License-Identifier: MIT
// fxhost reads the pictures it is given: hostile files are refused with one
// line, and every layout of BMP it takes is the picture.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "diamond_model.h"
#include "fxhost_test_support.h"
#include "stb_image.h"
#include "stb_image_write.h"

namespace {

using namespace fxhost_test;

// --- Hostile pictures ------------------------------------------------------

std::vector<uint8_t> EncodeJpeg(const Picture& picture) {
  std::vector<uint8_t> bytes;
  stbi_write_jpg_to_func(
      [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      },
      &bytes, picture.width, picture.height, 3, picture.rgb.data(), 90);
  return bytes;
}

void PutBigEndian(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i)
    bytes[at + i] = static_cast<uint8_t>(value >> (8 * (size - 1 - i)));
}

void PutLittleEndian(std::vector<uint8_t>& bytes, size_t at, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// A small real PNG whose header claims another size.
std::vector<uint8_t> PngClaiming(uint32_t width, uint32_t height) {
  std::vector<uint8_t> png = EncodePng(RandomPicture(8, 8, 7));
  PutBigEndian(png, 16, width, 4);  // IHDR's width and height
  PutBigEndian(png, 20, height, 4);
  return png;
}

std::vector<uint8_t> JpegClaiming(uint16_t width, uint16_t height) {
  std::vector<uint8_t> jpeg = EncodeJpeg(RandomPicture(16, 16, 8));
  for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // SOF0: length, precision, height, width
      PutBigEndian(jpeg, i + 5, height, 2);
      PutBigEndian(jpeg, i + 7, width, 2);
      break;
    }
  }
  return jpeg;
}

// A 24-bit BMP header and `data_bytes` bytes of pixel data.
std::vector<uint8_t> Bmp(int32_t width, int32_t height, size_t data_bytes) {
  std::vector<uint8_t> bmp(54 + data_bytes, 0x40);
  bmp[0] = 'B';
  bmp[1] = 'M';
  PutLittleEndian(bmp, 2, static_cast<uint32_t>(bmp.size()), 4);
  PutLittleEndian(bmp, 6, 0, 4);
  PutLittleEndian(bmp, 10, 54, 4);
  PutLittleEndian(bmp, 14, 40, 4);
  PutLittleEndian(bmp, 18, static_cast<uint32_t>(width), 4);
  PutLittleEndian(bmp, 22, static_cast<uint32_t>(height), 4);
  PutLittleEndian(bmp, 26, 1, 2);
  PutLittleEndian(bmp, 28, 24, 2);
  PutLittleEndian(bmp, 30, 0, 4);
  PutLittleEndian(bmp, 34, static_cast<uint32_t>(data_bytes), 4);
  return bmp;
}

size_t BmpDataBytes(int width, int height) {
  return static_cast<size_t>(model::Stride(width)) * height;
}

std::vector<uint8_t> WithByteFlipped(std::vector<uint8_t> bytes, size_t at) {
  bytes[at] ^= 0x5A;
  return bytes;
}

// Where the data of a PNG's first IDAT chunk begins.
size_t IdatDataOffset(const std::vector<uint8_t>& png) {
  for (size_t at = 8; at + 8 <= png.size();) {
    const size_t length = (size_t{png[at]} << 24) | (size_t{png[at + 1]} << 16) |
                          (size_t{png[at + 2]} << 8) | png[at + 3];
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) return at + 8;
    at += 12 + length;
  }
  return 0;
}

std::vector<uint8_t> FirstPart(std::vector<uint8_t> bytes, double fraction) {
  bytes.resize(static_cast<size_t>(bytes.size() * fraction));
  return bytes;
}

uint32_t Crc32(const std::vector<uint8_t>& bytes, size_t from) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = from; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    for (int k = 0; k < 8; ++k) crc = (crc & 1) ? 0xEDB88320u ^ (crc >> 1) : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

void AppendPngChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> chunk(8);
  PutBigEndian(chunk, 0, static_cast<uint32_t>(data.size()), 4);
  std::memcpy(&chunk[4], type, 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  const uint32_t crc = Crc32(chunk, 4);
  chunk.resize(chunk.size() + 4);
  PutBigEndian(chunk, chunk.size() - 4, crc, 4);
  png.insert(png.end(), chunk.begin(), chunk.end());
}

// An 8-bit palette PNG whose rows of indices are stored uncompressed, with a
// palette of `palette` RGB triples.
std::vector<uint8_t> PalettePng(int width, int height, const std::vector<uint8_t>& indices,
                                const std::vector<uint8_t>& palette) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header(13, 0);
  PutBigEndian(header, 0, static_cast<uint32_t>(width), 4);
  PutBigEndian(header, 4, static_cast<uint32_t>(height), 4);
  header[8] = 8;  // bits per index
  header[9] = 3;  // palette indices
  AppendPngChunk(png, "IHDR", header);
  AppendPngChunk(png, "PLTE", palette);
  std::vector<uint8_t> rows;
  for (int y = 0; y < height; ++y) {
    rows.push_back(0);  // no filter
    rows.insert(rows.end(), indices.begin() + y * width, indices.begin() + (y + 1) * width);
  }
  // zlib: one stored deflate block, then the Adler-32 of the data.
  std::vector<uint8_t> zlib = {0x78, 0x01, 0x01, 0, 0, 0, 0};
  PutLittleEndian(zlib, 3, static_cast<uint32_t>(rows.size()), 2);
  PutLittleEndian(zlib, 5, static_cast<uint32_t>(~rows.size()) & 0xFFFF, 2);
  zlib.insert(zlib.end(), rows.begin(), rows.end());
  uint32_t low = 1, high = 0;
  for (uint8_t byte : rows) {
    low = (low + byte) % 65521;
    high = (high + low) % 65521;
  }
  zlib.resize(zlib.size() + 4);
  PutBigEndian(zlib, zlib.size() - 4, (high << 16) | low, 4);
  AppendPngChunk(png, "IDAT", zlib);
  AppendPngChunk(png, "IEND", {});
  return png;
}

// Each one line and exit 2 before anything is decoded or written, as A or
// as B, for one frame and for a set.
TEST_F(FxhostTest, HostilePicturesAreRefusedWithOneLine) {
  const Picture real = RandomPicture(64, 48, 9);
  const std::vector<uint8_t> png = EncodePng(real), jpeg = EncodeJpeg(real);
  std::vector<uint8_t> bmp = Bmp(64, 48, BmpDataBytes(64, 48));
  const std::vector<uint8_t> stored =
      PalettePng(16, 16, std::vector<uint8_t>(256, 1), std::vector<uint8_t>(256 * 3, 7));
  struct Fixture {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string message;
  };
  const Fixture fixtures[] = {
      {"claims-16000.png", PngClaiming(16000, 16000),
       "claims-16000.png: 16000x16000 is too large: fxhost holds frames of at most 16777216 "
       "pixels"},
      {"claims-12000.png", PngClaiming(12000, 12000), "12000x12000 is too large"},
      {"claims-20000.jpg", JpegClaiming(20000, 20000), "20000x20000 is too large"},
      {"over-the-limit.bmp", Bmp(4097, 4096, BmpDataBytes(4097, 4096)),
       "over-the-limit.bmp: 4097x4096 is too large"},
      {"truncated.png", FirstPart(png, 0.6),
       "truncated.png: the picture's data ends early (the file ends before its IEND chunk)"},
      {"no-iend.png", FirstPart(png, (png.size() - 12.0) / png.size()), "ends before its IEND"},
      {"truncated.jpg", FirstPart(jpeg, 0.6),
       "truncated.jpg: the picture's data ends early (the file ends before its end-of-image "
       "marker)"},
      {"truncated-header.jpg", FirstPart(jpeg, 0.05),
       "truncated-header.jpg: the picture's data "
       "ends early"},
      {"truncated.bmp", FirstPart(bmp, 0.6),
       "truncated.bmp: the picture's data ends early (its header needs 9270 bytes, the file has "
       "5562)"},
      {"claims-4000.bmp", Bmp(4000, 4000, 64),
       "claims-4000.bmp: the picture's data ends early (its header needs 48000054 bytes, the "
       "file has 118)"},
      // stb_image's own refusal of so large a PNG reads "unknown image type".
      {"claims-100000.png", PngClaiming(100000, 100000),
       "claims-100000.png: 100000x100000 is too large: fxhost holds frames of at most"},
      {"height-0.png", PngClaiming(64, 0),
       "height-0.png: the picture has no pixels (its header "
       "says 64x0)"},
      // 54 bytes, all header: scaling what stb_image made of it read address 0.
      {"height-0.bmp", Bmp(64, 0, 0),
       "height-0.bmp: the picture has no pixels (its header says "
       "64x0)"},
      {"width-0.bmp", Bmp(0, 48, 0),
       "width-0.bmp: the picture has no pixels (its header says "
       "0x48)"},
      {"bad-crc.png", WithByteFlipped(png, IdatDataOffset(png) + 5),
       "bad-crc.png: the picture is damaged (the CRC of its IDAT chunk at byte"},
      // Stored rows: stb_image decodes the changed pixel without a word.
      {"bad-crc-stored.png", WithByteFlipped(stored, IdatDataOffset(stored) + 7 + 3),
       "bad-crc-stored.png: the picture is damaged (the CRC of its IDAT chunk at byte"},
      {"bad-header-crc.png", WithByteFlipped(png, 29),
       "bad-header-crc.png: the picture is damaged (the CRC of its IHDR chunk at byte 8 does not "
       "match its data)"},
  };
  const std::string out = TempDir() + "hostile.png";
  const std::string folder = TempDir() + "hostile-set";
  for (const Fixture& fixture : fixtures) {
    const std::string path = WriteFile(fixture.name, fixture.bytes);
    const std::string runs[] = {
        "render " + PluginPath() + " \"" + path + "\" \"" + b_path_ + "\" --progress 0.5 -o \"" +
            out + "\"",
        "render " + PluginPath() + " \"" + a_path_ + "\" \"" + path + "\" --frames 3 -o \"" +
            folder + "\"",
        // As both pictures, nothing is scaled: the file must still be the one named.
        "render " + PluginPath() + " \"" + path + "\" \"" + path + "\" --progress 0.5 -o \"" + out +
            "\"",
    };
    for (const std::string& arguments : runs) {
      const ProcessResult run = RunFxhost(arguments);
      EXPECT_EQ(run.exit_code, 2u) << arguments << "\n" << run.output;
      EXPECT_NE(run.output.find(fixture.message), std::string::npos)
          << "wanted: " << fixture.message << "\ngot: " << run.output;
      EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
      EXPECT_FALSE(Exists(out)) << arguments;
      EXPECT_FALSE(Exists(out + ".part")) << arguments;
      EXPECT_FALSE(Exists(folder)) << arguments;
      EXPECT_TRUE(SiblingsOf("hostile-set").empty()) << arguments;
    }
  }
  // The untouched originals are read, so the checks refuse only what is short.
  for (const Fixture& whole :
       {Fixture{"whole.png", png, ""}, Fixture{"whole.jpg", jpeg, ""},
        Fixture{"whole.bmp", bmp, ""}, Fixture{"whole-stored.png", stored, ""}}) {
    const std::string path = WriteFile(whole.name, whole.bytes);
    const ProcessResult run = RunFxhost("render " + PluginPath() + " \"" + path + "\" \"" + path +
                                        "\" --progress 0.5 -o \"" + out + "\"");
    EXPECT_EQ(run.exit_code, 0u) << whole.name << "\n" << run.output;
    DeleteFileA(out.c_str());
  }
}

// An 8-bit BMP, bottom-up, whose palette has `palette` BGRX entries.
std::vector<uint8_t> PaletteBmp(int width, int height, const std::vector<uint8_t>& indices,
                                const std::vector<uint8_t>& palette) {
  const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
  std::vector<uint8_t> bmp = Bmp(width, height, 0);
  PutLittleEndian(bmp, 10, static_cast<uint32_t>(54 + palette.size()), 4);
  PutLittleEndian(bmp, 28, 8, 2);
  PutLittleEndian(bmp, 46, static_cast<uint32_t>(palette.size() / 4), 4);
  bmp.insert(bmp.end(), palette.begin(), palette.end());
  for (int line = height - 1; line >= 0; --line) {
    std::vector<uint8_t> row(stride, 0);
    std::copy(indices.begin() + line * width, indices.begin() + (line + 1) * width, row.begin());
    bmp.insert(bmp.end(), row.begin(), row.end());
  }
  PutLittleEndian(bmp, 2, static_cast<uint32_t>(bmp.size()), 4);
  PutLittleEndian(bmp, 34, static_cast<uint32_t>(stride * height), 4);
  return bmp;
}

// A 24-bit BMP of the picture, rows bottom-up (a positive height) or
// top-down (a negative one), each padded to 4 bytes.
std::vector<uint8_t> Bmp24(const Picture& picture, bool top_down) {
  const size_t stride = static_cast<size_t>(model::Stride(picture.width));
  std::vector<uint8_t> bmp = Bmp(picture.width, top_down ? -picture.height : picture.height, 0);
  for (int row = 0; row < picture.height; ++row) {
    const int line = top_down ? row : picture.height - 1 - row;
    std::vector<uint8_t> bytes(stride, 0);
    for (int x = 0; x < picture.width; ++x) {
      for (int c = 0; c < 3; ++c) {
        bytes[3 * x + c] = picture.rgb[(static_cast<size_t>(line) * picture.width + x) * 3 + 2 - c];
      }
    }
    bmp.insert(bmp.end(), bytes.begin(), bytes.end());
  }
  PutLittleEndian(bmp, 2, static_cast<uint32_t>(bmp.size()), 4);
  PutLittleEndian(bmp, 34, static_cast<uint32_t>(stride * picture.height), 4);
  return bmp;
}

// A negative height says the rows run top-down; FFmpeg reads such a BMP as
// the same pixels as its bottom-up copy, and so does fxhost: as A (progress
// 0 gives A) and as B (progress 1 gives B), at an odd width with padded rows.
TEST_F(FxhostTest, ATopDownBmpIsThePicture) {
  const Picture picture = RandomPicture(63, 48, 11);
  const std::string top_down = WriteFile("top-down.bmp", Bmp24(picture, true));
  const std::string bottom_up = WriteFile("bottom-up.bmp", Bmp24(picture, false));
  const std::string other = Save(RandomPicture(63, 48, 12), "other.png");
  const std::string out = TempDir() + "top-down-out.png";
  for (const std::string& path : {top_down, bottom_up}) {
    for (const char* progress : {"0", "1"}) {
      const bool as_a = progress[0] == '0';
      const std::string pictures =
          as_a ? "\"" + path + "\" \"" + other + "\"" : "\"" + other + "\" \"" + path + "\"";
      const ProcessResult run = RunFxhost("render " + PluginPath() + " " + pictures +
                                          " --progress " + progress + " -o \"" + out + "\"");
      ASSERT_EQ(run.exit_code, 0u) << path << "\n" << run.output;
      Picture got;
      ASSERT_TRUE(Load(out, &got));
      EXPECT_EQ(got.width, 63);
      EXPECT_EQ(got.height, 48);
      EXPECT_EQ(got.rgb, picture.rgb) << path << " as " << (as_a ? "A" : "B");
      DeleteFileA(out.c_str());
    }
  }
}

// stb_image leaves palette entries the file does not define uninitialised;
// an index beyond the palette is black, as libpng makes it. A PNG and a BMP
// with two entries, and every second pixel's index 200.
TEST_F(FxhostTest, PaletteIndicesBeyondThePaletteAreBlack) {
  constexpr int kSide = 16;
  std::vector<uint8_t> indices(kSide * kSide);
  for (size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<uint8_t>(i % 2 ? 200 : 1);
  const std::vector<uint8_t> rgb = {10, 20, 30, 250, 40, 5};
  const std::vector<uint8_t> bgrx = {30, 20, 10, 0, 5, 40, 250, 0};
  const std::string pictures[] = {
      WriteFile("short-palette.png", PalettePng(kSide, kSide, indices, rgb)),
      WriteFile("short-palette.bmp", PaletteBmp(kSide, kSide, indices, bgrx))};
  const std::string out = TempDir() + "short-palette-out.png";
  for (const std::string& path : pictures) {
    const ProcessResult run = RunFxhost("render " + PluginPath() + " \"" + path + "\" \"" + path +
                                        "\" --progress 0 -o \"" + out + "\"");
    ASSERT_EQ(run.exit_code, 0u) << path << "\n" << run.output;
    Picture got;
    ASSERT_TRUE(Load(out, &got));
    ASSERT_EQ(got.rgb.size(), indices.size() * 3);
    for (size_t i = 0; i < indices.size(); ++i) {
      const std::vector<uint8_t> want =
          i % 2 ? std::vector<uint8_t>{0, 0, 0} : std::vector<uint8_t>{250, 40, 5};
      ASSERT_EQ(std::vector<uint8_t>(got.rgb.begin() + 3 * i, got.rgb.begin() + 3 * i + 3), want)
          << path << " pixel " << i;
    }
    DeleteFileA(out.c_str());
  }
}

// A frame of the largest size fxhost takes is held and written.
TEST(FxhostLimits, AFrameAtTheLimitIsRendered) {
  const std::string out = TempDir() + "at-the-limit.bmp";
  const ProcessResult run =
      RunFxhost("render " + PluginPath() + " --size 4096x4096 --progress 0.4 -o \"" + out + "\"");
  ASSERT_EQ(run.exit_code, 0u) << run.output;
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  ASSERT_TRUE(GetFileAttributesExA(out.c_str(), GetFileExInfoStandard, &attributes));
  EXPECT_EQ(attributes.nFileSizeLow, 54u + 4096u * 4096u * 3u);
  DeleteFileA(out.c_str());
}

}  // namespace
