// SPDX-License-Identifier: MIT
// diamondfade-luma's map and files: the map, drawn in bands of any height,
// is byte for byte the model's frame half-way between white and black; the
// PNG and PGM, written band by band, hold exactly it.
#include "luma_map.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "top_down_model.h"

using diamond::PictureChoices;
using diamond::TransitionEasing;

namespace {

struct Size {
  int32_t width;
  int32_t height;
};

// Cells of one pixel, odd sizes, the single-precision slope case, and the
// shipped sizes.
const Size kSizes[] = {{8, 8},       {9, 13},      {15, 8},      {160, 112},  {321, 241},
                       {1920, 1080}, {1440, 1080}, {1080, 1920}, {1080, 1080}};

// The expected map is built from the model by fading an all-white picture to an all-black one and
// stopping at 0.5. Pixels of the group that goes first have then reached black and the other group
// is still white, which is how a luma map orders them. A null picture_choices takes the model's
// plain frame; otherwise the choices go to the model unchanged.
std::vector<uint8_t> ModelMap(Size size, const model::Choices* picture_choices = nullptr) {
  const size_t pixels = static_cast<size_t>(size.width) * size.height;
  const std::vector<uint8_t> white(pixels * 4, 0xFF), black(pixels * 4, 0x00);
  const std::vector<uint8_t> rgba =
      picture_choices == nullptr
          ? model::TopDownRgbaFrame(white.data(), black.data(), size.width, size.height, 0.5)
          : model::TopDownChosenRgbaFrame(white.data(), black.data(), size.width, size.height, 0.5,
                                          *picture_choices);
  std::vector<uint8_t> grey(pixels);
  // All four bytes of each source pixel are equal, so the first byte of every RGBA group is enough
  // to give the grey level.
  for (size_t i = 0; i < pixels; ++i) grey[i] = rgba[i * 4];
  return grey;
}

// The whole map in one band, in the command's bands, and in bands of 1 and 7
// rows, whose edges fall anywhere in the pattern's rows.
std::vector<int32_t> BandHeights(Size size) {
  // Heights that do not divide the picture matter as well: 13 rows in bands of 7 leave 6 for the
  // last.
  return {size.height, LumaBandLines(size.width), 1, 7};
}

TEST(LumaMap, IsTheModelsHalfWayFrameBetweenWhiteAndBlack) {
  for (const Size size : kSizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const std::vector<uint8_t> model = ModelMap(size);
    // The model's frame is computed once and each band height is held to the same bytes, so a seam
    // between bands shows up as a difference.
    for (const int32_t band : BandHeights(size)) {
      EXPECT_EQ(RenderLumaMap(size.width, size.height, band), model) << "bands of " << band;
    }
    const std::vector<uint8_t>& map = model;
    // Two levels only, both present: black for the first group, white for the second.
    size_t black = 0, white = 0;
    for (const uint8_t level : map) {
      black += level == 0x00;
      white += level == 0xFF;
    }
    // The sum rules out any level in between: for 8 x 8 the two counts must total 64. A map of one
    // colour would pass that too, hence the two checks that follow.
    EXPECT_EQ(black + white, map.size());
    EXPECT_GT(black, 0u);
    EXPECT_GT(white, 0u);
  }
}

// Hands the model's choices to the map's own type, so that one table drives both sides. The
// centre's Y is copied without flipping, since both count it from the top. The easing is a plain
// number in the model, so its numbering has to agree with the enum's values.
PictureChoices ChoicesOfModel(const model::Choices& c) {
  PictureChoices choices;
  choices.softness = c.softness;
  choices.outer_first = c.outer_first;
  choices.cells = c.cells;
  choices.centre_x = c.centre_x;
  choices.centre_y_from_top = c.centre_y;
  choices.easing = static_cast<TransitionEasing>(c.easing);
  return choices;
}

// With choices (centre_y from the top, as the plug-in takes it) the map is
// the plug-in's half-way frame with them, in any bands.
TEST(LumaMap, WithChoicesIsTheModelsHalfWayFrameWithThem) {
  // Softness is in 256ths and the centre in 65536ths of the picture's sides, so 128 is half soft
  // and 19660, 13107 is the point 0.3, 0.2. The easing stays 0 throughout.
  const model::Choices cases[] = {
      {128, false, 8, 32768, 32768, 0},   // soft
      {0, true, 8, 32768, 32768, 0},      // outward
      {64, false, 32, 32768, 32768, 0},   // fine
      {0, false, 16, 0, 0, 0},            // corner
      {200, true, 12, 19660, 13107, 0},   // off centre: Y from the top
      {256, false, 64, 65536, 65536, 0},  // the far corner, softest
  };
  const Size sizes[] = {{9, 13}, {160, 112}, {321, 241}, {1280, 720}};
  for (const model::Choices& c : cases) {
    for (const Size size : sizes) {
      SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) + " softness " +
                   std::to_string(c.softness) + " cells " + std::to_string(c.cells) + " centre " +
                   std::to_string(c.centre_x) + "," + std::to_string(c.centre_y));
      // Softness brings levels between black and white, so the two-level count of the plain test
      // does not apply here; equality with the model is the whole check.
      const std::vector<uint8_t> model = ModelMap(size, &c);
      for (const int32_t band : {size.height, LumaBandLines(size.width), 7}) {
        EXPECT_EQ(RenderLumaMap(size.width, size.height, band, ChoicesOfModel(c)), model)
            << "bands of " << band;
      }
    }
  }
}

TEST(LumaMap, CornerCentreIsBlackThereAndOuterFirstTurnsTheGroups) {
  const Size size{320, 180};
  PictureChoices corner;
  corner.centre_x = 0;
  corner.centre_y_from_top = 0;  // the top left, from the top
  const std::vector<uint8_t> map = RenderLumaMap(size.width, size.height, size.height, corner);
  // Rows run from the top down, so byte 0 is the top left pixel. A centre taken from the bottom
  // would put the first diamond at the other end of the left edge.
  EXPECT_EQ(map[0], 0x00) << "the first diamond is at the top left";
  PictureChoices outward;
  outward.outer_first = true;
  const std::vector<uint8_t> plain = RenderLumaMap(size.width, size.height, size.height);
  const std::vector<uint8_t> turned = RenderLumaMap(size.width, size.height, size.height, outward);
  size_t swapped = 0;
  // The comparison binds before the addition, so each pixel adds 0 or 1. The subtraction is done
  // in int and cannot wrap: 0x00 pairs with 0xFF and the reverse.
  for (size_t i = 0; i < plain.size(); ++i) swapped += plain[i] == 0xFF - turned[i];
  EXPECT_EQ(swapped, plain.size()) << "outer ring first: every pixel's group changes";
}

TEST(LumaMap, CentreIsBlackAndCornersWhite) {
  // The central diamond belongs to the first group; the corner triangles
  // (the outermost ring) to the second.
  const Size size{1920, 1080};
  const std::vector<uint8_t> map = RenderLumaMap(size.width, size.height, size.height);
  // The cast widens the row offset before it is multiplied. The centre, 960, 540, is at 540 * 1920
  // + 960 = 1037760.
  const auto at = [&](int x, int y) { return map[static_cast<size_t>(y) * size.width + x]; };
  EXPECT_EQ(at(960, 540), 0x00);
  EXPECT_EQ(at(0, 0), 0xFF);
  EXPECT_EQ(at(1919, 0), 0xFF);
  EXPECT_EQ(at(0, 1079), 0xFF);
  EXPECT_EQ(at(1919, 1079), 0xFF);
}

// Reads four bytes, most significant first, as PNG stores its numbers: 00 00 01 41 gives 321. Each
// shifted byte is widened to unsigned first, because a promoted int would have its sign bit
// reached by the shift of 24. The caller must make sure that four bytes are there.
uint32_t BigEndianAt(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

// One PNG chunk without its length and CRC, which are checked while splitting and then dropped.
struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

// Splits a PNG into its chunks, checking each CRC.
std::vector<Chunk> PngChunks(const std::vector<uint8_t>& png) {
  std::vector<Chunk> chunks;
  // The first chunk starts after the 8 signature bytes, which the caller checks itself.
  size_t at = 8;
  // Twelve bytes is the smallest chunk: 4 of length, 4 of type, 4 of CRC, and no data.
  while (at + 12 <= png.size()) {
    const uint32_t length = BigEndianAt(png, at);
    // A chunk that claims more data than the file holds ends the loop before it is read, and the
    // check of the end position below then fails.
    if (at + 12 + length > png.size()) break;
    Chunk chunk{std::string(png.begin() + at + 4, png.begin() + at + 8),
                std::vector<uint8_t>(png.begin() + at + 8, png.begin() + at + 8 + length)};
    // The CRC covers the type and the data but not the length, so it starts 4 bytes into the chunk
    // and runs over length + 4.
    const uLong crc = crc32(0L, png.data() + at + 4, length + 4);
    EXPECT_EQ(BigEndianAt(png, at + 8 + length), static_cast<uint32_t>(crc)) << chunk.type;
    chunks.push_back(chunk);
    // With its 13 data bytes, IHDR moves the position from 8 to 33.
    at += 12 + length;
  }
  // Anything left after the last whole chunk, whether stray bytes or a cut chunk, shows here.
  EXPECT_EQ(at, png.size());
  return chunks;
}

// Collects a whole file in memory through a sink that accepts every piece, appending them in the
// order they arrive. A failed write is reported with EXPECT, as ASSERT needs a function that
// returns void, so the caller still gets the bytes written so far.
std::vector<uint8_t> WrittenFile(LumaFormat format, Size size) {
  std::vector<uint8_t> bytes;
  const LumaWrite written =
      WriteLumaMap(format, size.width, size.height, [&](const uint8_t* data, size_t count) {
        bytes.insert(bytes.end(), data, data + count);
        return true;
      });
  EXPECT_EQ(written, LumaWrite::kDone);
  return bytes;
}

// Small maps in one IDAT chunk; a large one (2000 x 4000 compresses to 44 KB)
// in several, all full but the last.
TEST(LumaFiles, PngHoldsTheMapAsEightBitGrey) {
  for (const Size size : {Size{9, 13}, Size{321, 241}, Size{2000, 4000}}) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    const std::vector<uint8_t> map = ModelMap(size);
    const std::vector<uint8_t> png = WrittenFile(LumaFormat::kPng, size);
    // Stops the test here if the file is too short, since the next check reads the first 8 bytes.
    ASSERT_GT(png.size(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(png.begin(), png.begin() + 8),
              (std::vector<uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}));
    const std::vector<Chunk> chunks = PngChunks(png);
    // IHDR, at least one IDAT and IEND. The indexing below relies on this.
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(BigEndianAt(chunks[0].data, 0), static_cast<uint32_t>(size.width));
    EXPECT_EQ(BigEndianAt(chunks[0].data, 4), static_cast<uint32_t>(size.height));
    // The rest of IHDR: 8 bits a sample, grey without alpha, then the standard compression and
    // filter methods and no interlacing. Comparing up to the end also fixes the chunk's length at
    // 13.
    EXPECT_EQ(std::vector<uint8_t>(chunks[0].data.begin() + 8, chunks[0].data.end()),
              (std::vector<uint8_t>{8, 0, 0, 0, 0}));
    std::vector<uint8_t> packed;
    for (size_t i = 1; i + 1 < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].type, "IDAT");
      // True for every IDAT but the last. With 5 chunks the IDATs are 1 to 3, and 1 and 2 must be
      // full.
      if (i + 2 < chunks.size()) {
        EXPECT_EQ(chunks[i].data.size(), kPngIdatBytes) << "chunk " << i;
      }
      // The IDAT chunks are pieces of a single zlib stream, so they are joined before unpacking.
      packed.insert(packed.end(), chunks[i].data.begin(), chunks[i].data.end());
    }
    EXPECT_EQ(chunks.back().type, "IEND");
    // Without a second IDAT the check for full chunks would never run, so the large size has to
    // produce one.
    if (size.width == 2000) {
      EXPECT_GT(chunks.size(), 3u) << "one IDAT chunk only";
    }

    // Each PNG row has one filter byte before its pixels: a 9 x 13 map unpacks to 13 rows of 10
    // bytes, 130 in all.
    const size_t row = static_cast<size_t>(size.width) + 1;
    std::vector<uint8_t> rows(row * size.height + 1);  // one spare byte: no more data follows
    uLongf rows_size = static_cast<uLongf>(rows.size());
    // rows_size goes in as the buffer's capacity and comes back as the number of bytes unpacked.
    ASSERT_EQ(uncompress(rows.data(), &rows_size, packed.data(), static_cast<uLong>(packed.size())),
              Z_OK);
    ASSERT_EQ(rows_size, row * size.height);
    for (int32_t y = 0; y < size.height; ++y) {
      // Filter type 0 leaves the pixels as they are, which is what lets the row be compared with
      // the map directly, one byte further on.
      EXPECT_EQ(rows[y * row], 0) << "row " << y << " is not filter type 0";
      EXPECT_TRUE(std::equal(map.begin() + y * size.width, map.begin() + (y + 1) * size.width,
                             rows.begin() + y * row + 1))
          << "row " << y;
    }
  }
}

TEST(LumaFiles, PgmIsHeaderAndMap) {
  const std::vector<uint8_t> map = ModelMap(Size{321, 241});
  const std::vector<uint8_t> pgm = WrittenFile(LumaFormat::kPgm, Size{321, 241});
  const std::string header = "P5\n321 241\n255\n";
  // The size is settled first so that both comparisons below stay inside the file: 15 header bytes
  // and 321 * 241 = 77361 pixels.
  ASSERT_EQ(pgm.size(), header.size() + map.size());
  EXPECT_EQ(std::string(pgm.begin(), pgm.begin() + header.size()), header);
  EXPECT_TRUE(std::equal(map.begin(), map.end(), pgm.begin() + header.size()));
}

// A sink that fails stops the writing at once, whichever call it fails: in
// the headers, the first band or a later one (16384 columns: bands of 64 rows).
TEST(LumaFiles, AFailedWriteStopsIt) {
  for (const LumaFormat format : {LumaFormat::kPng, LumaFormat::kPgm}) {
    for (int fail_at : {0, 1, 2, 5}) {
      int calls = 0;
      const LumaWrite written = WriteLumaMap(
          format, 16384, 400, [&](const uint8_t*, size_t) { return calls++ < fail_at; });
      EXPECT_EQ(written, LumaWrite::kSinkFailed) << fail_at;
      EXPECT_EQ(calls, fail_at + 1) << fail_at;
    }
  }
}

TEST(LumaCommand, ParsesSizes) {
  struct Case {
    const char* text;
    bool valid;
    int32_t width;
    int32_t height;
  };
  const Case cases[] = {
      {"1920x1080", true, 1920, 1080},
      {"8x8", true, 8, 8},
      {"16384x16384", true, 16384, 16384},
      {"321x241", true, 321, 241},
      {"7x8", false, 0, 0},  // no diamonds below 8 x 8
      {"8x7", false, 0, 0},
      {"16385x8", false, 0, 0},
      {"1920X1080", false, 0, 0},
      {"1920x", false, 0, 0},
      {"x1080", false, 0, 0},
      {"1920", false, 0, 0},
      {"-8x8", false, 0, 0},
      {"+8x8", false, 0, 0},
      {" 8x8", false, 0, 0},
      {"8x8 ", false, 0, 0},
      {"8x8x8", false, 0, 0},
      {"0x0", false, 0, 0},
      {"99999999999x8", false, 0, 0},
      {"", false, 0, 0},
  };
  for (const Case& c : cases) {
    int32_t width = 0, height = 0;
    EXPECT_EQ(ParseLumaSize(c.text, &width, &height), c.valid) << c.text;
    // For a refused text only the return value is checked, not what the two outputs hold.
    if (c.valid) {
      EXPECT_EQ(width, c.width) << c.text;
      EXPECT_EQ(height, c.height) << c.text;
    }
  }
}

TEST(LumaCommand, ParsesTheChoices) {
  struct Case {
    // The three parsers share one signature, so a pointer in each row lets a single table and loop
    // serve them all.
    bool (*parse)(const std::string&, PictureChoices*);
    const char* text;
    bool valid;
    int32_t first, second;  // softness or cells; or the centre's x, y
  };
  // Accepted fractions are scaled and cut, not rounded: 0.999 * 256 = 255.7 gives 255, and 0.3 *
  // 65536 = 19660.8 gives 19660.
  const Case cases[] = {
      {ParseLumaSoftness, "0", true, 0, 0},
      {ParseLumaSoftness, "0.5", true, 128, 0},
      {ParseLumaSoftness, ".25", true, 64, 0},
      {ParseLumaSoftness, "0.999", true, 255, 0},  // truncated, as the plug-in does
      {ParseLumaSoftness, "1", true, 256, 0},
      {ParseLumaSoftness, "1.0", true, 256, 0},
      {ParseLumaSoftness, "1.01", false, 0, 0},
      {ParseLumaSoftness, "-0", false, 0, 0},
      {ParseLumaSoftness, "1e-1", false, 0, 0},
      {ParseLumaSoftness, "nan", false, 0, 0},
      {ParseLumaSoftness, ".", false, 0, 0},
      {ParseLumaSoftness, "0..5", false, 0, 0},
      {ParseLumaSoftness, " 0.5", false, 0, 0},
      {ParseLumaSoftness, "", false, 0, 0},
      {ParseLumaRings, "8", true, 8, 0},
      {ParseLumaRings, "32", true, 32, 0},
      {ParseLumaRings, "64", true, 64, 0},
      {ParseLumaRings, "6", false, 0, 0},
      {ParseLumaRings, "9", false, 0, 0},  // odd
      {ParseLumaRings, "66", false, 0, 0},
      {ParseLumaRings, "016", false, 0, 0},
      {ParseLumaRings, "+8", false, 0, 0},
      {ParseLumaRings, "8.0", false, 0, 0},
      {ParseLumaRings, "", false, 0, 0},
      {ParseLumaCentre, "0,0", true, 0, 0},
      {ParseLumaCentre, "0.5,0.5", true, 32768, 32768},
      {ParseLumaCentre, "1,0.25", true, 65536, 16384},
      {ParseLumaCentre, "0.3,0.2", true, 19660, 13107},  // truncated 65536ths
      {ParseLumaCentre, "0.5", false, 0, 0},
      {ParseLumaCentre, "0.5,", false, 0, 0},
      {ParseLumaCentre, ",0.5", false, 0, 0},
      {ParseLumaCentre, "0.5,0.5,0.5", false, 0, 0},
      {ParseLumaCentre, "0.5;0.5", false, 0, 0},
      {ParseLumaCentre, "1.5,0", false, 0, 0},
      {ParseLumaCentre, "0, 0", false, 0, 0},
  };
  for (const Case& c : cases) {
    PictureChoices choices;
    // No accepted value is -1, so these marks show whether a parser wrote to a field.
    choices.softness = -1;
    choices.cells = -1;
    choices.centre_x = -1;
    choices.centre_y_from_top = -1;
    EXPECT_EQ(c.parse(c.text, &choices), c.valid) << c.text;
    if (!c.valid) {
      // Four untouched marks add up to -4. If "0.5," had stored its X before being refused, the
      // sum would be 32765.
      EXPECT_EQ(choices.softness + choices.cells + choices.centre_x + choices.centre_y_from_top, -4)
          << c.text << ": a refused value leaves the choices";
      continue;
    }
    // The row's parser tells which fields to compare; the fields that belong to the other parsers
    // are not looked at after a success.
    if (c.parse == ParseLumaSoftness) {
      EXPECT_EQ(choices.softness, c.first) << c.text;
    }
    if (c.parse == ParseLumaRings) {
      EXPECT_EQ(choices.cells, c.first) << c.text;
    }
    if (c.parse == ParseLumaCentre) {
      EXPECT_EQ(choices.centre_x, c.first) << c.text;
      EXPECT_EQ(choices.centre_y_from_top, c.second) << c.text;
    }
  }
}

TEST(LumaCommand, ChoosesTheFormatByExtension) {
  const std::pair<const char*, LumaFormat> cases[] = {
      {"map.png", LumaFormat::kPng},         {"MAP.PNG", LumaFormat::kPng},
      {"dir.pgm/map.png", LumaFormat::kPng}, {"map.pgm", LumaFormat::kPgm},
      {"map.Pgm", LumaFormat::kPgm},         {"map.jpg", LumaFormat::kUnknown},
      {"map", LumaFormat::kUnknown},         {"png", LumaFormat::kUnknown},
      {"map.png.txt", LumaFormat::kUnknown},
  };
  // The last extension of the file name decides, in either case of letters. An extension on a
  // directory does not count, nor does a bare "png" without a dot.
  for (const auto& [path, format] : cases) EXPECT_EQ(LumaFormatOf(path), format) << path;
}

}  // namespace
