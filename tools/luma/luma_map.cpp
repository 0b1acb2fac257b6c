// SPDX-License-Identifier: MIT
#include "luma_map.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "diamond/transition.h"
#include "frame_layouts.h"
#include "top_down_transition.h"

using diamond::BottomUpRow;
using diamond::kMaxCells;
using diamond::kMinCells;
using diamond::kRenderOutOfMemory;
using diamond::PatternChoicesOf;
using diamond::PatternWindow;
using diamond::PictureChoices;
using diamond::PictureChoicesFromHostValues;
using diamond::RenderTransitionWindow;
using diamond::TopDownFrames;
using diamond::TransitionEasing;

namespace {

// The renderer takes the progress as the bit pattern of a float, not as a number.
constexpr uint32_t kHalfWayBits = 0x3F000000u;  // 0.5f
constexpr int32_t kGreyPixelBytes = 1;

bool ParseSide(const std::string& text, int32_t* side) {
  // Five digits are enough for the largest side, 16384, and keep the value far from overflowing
  // strtol. Leading zeros count towards the limit: "00720" is read as 720, "000720" is refused.
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (value < kLumaSmallestSide || value > kLumaLargestSide) return false;
  *side = static_cast<int32_t>(value);
  return true;
}

// A plain decimal from 0 to 1 ("0.25", "1", ".5"): digits and one point,
// nothing else, so that no sign, exponent or space slips through.
bool ParseUnitFraction(const std::string& text, double* value) {
  // The digit search refuses a lone ".", and the last test refuses a second point: in "0.2.5" the
  // first is at 1 and the last at 3. Without a point both searches give npos, so "1" passes.
  if (text.empty() || text.size() > 20 ||
      text.find_first_not_of("0123456789.") != std::string::npos ||
      text.find_first_of("0123456789") == std::string::npos || text.find('.') != text.rfind('.')) {
    return false;
  }
  *value = std::strtod(text.c_str(), nullptr);
  // `*value` has been written even when the range test fails, so callers parse into a local and
  // copy it only on success.
  return *value >= 0.0 && *value <= 1.0;
}

void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  // The highest byte goes first: 1280 (0x500) becomes 00 00 05 00.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// A PNG chunk: length, type, data, and the CRC-32 of type and data.
bool WriteChunk(const ByteSink& sink, const char type[4], const uint8_t* data, size_t size) {
  std::vector<uint8_t> head;
  AppendBigEndian(head, static_cast<uint32_t>(size));
  head.insert(head.end(), type, type + 4);
  // The sum starts 4 bytes into `head`, past the length field, which a PNG chunk's CRC does not
  // cover.
  uLong crc = crc32(0L, head.data() + 4, 4);
  // zlib takes a null buffer for a request for the initial value.
  if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));
  std::vector<uint8_t> tail;
  AppendBigEndian(tail, static_cast<uint32_t>(crc));
  // The && chain stops at the first refusal, and an empty chunk such as IEND never hands the sink
  // its null `data`.
  return sink(head.data(), head.size()) && (size == 0 || sink(data, size)) &&
         sink(tail.data(), tail.size());
}

bool EndsWith(const std::string& text, const char* tail) {
  const size_t length = std::strlen(tail);
  if (text.size() < length) return false;
  for (size_t i = 0; i < length; ++i) {
    const char c = text[text.size() - length + i];
    // Only the text's ASCII capitals are folded, so ".PNG" matches ".png", while `tail` itself has
    // to be given in lower case.
    if ((c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) != tail[i]) return false;
  }
  return true;
}

// The bands of one map, drawn in turn into buffers held for all of them.
class BandPainter {
 public:
  // The band is capped at the map's height, so a small map does not pay for a full one: at 64x64
  // LumaBandLines gives 16384 rows, but each buffer holds only 64 rows, 4096 bytes.
  BandPainter(int32_t width, int32_t height, const PictureChoices& picture_choices)
      : choices_(picture_choices),
        width_(width),
        height_(height),
        band_lines_(std::min(LumaBandLines(width), height)),
        white_(Bytes(), 0xFF),
        black_(Bytes(), 0x00),
        grey_(Bytes()) {}

  // Draws the band that starts at `first_line`; its rows, and their count.
  // Null when the renderer had no memory for the choices' row weights.
  const uint8_t* Draw(int32_t first_line, int32_t* lines) {
    *lines = std::min(band_lines_, height_ - first_line);
    // Each call draws over the same grey buffer, so the caller must be finished with the previous
    // band. The last band may be shorter: 1080 rows at width 1280 are drawn as 819 and then 261.
    const bool drawn = DrawLumaBand(width_, height_, first_line, *lines, white_.data(),
                                    black_.data(), grey_.data(), choices_);
    return drawn ? grey_.data() : nullptr;
  }
  int32_t band_lines() const { return band_lines_; }

 private:
  size_t Bytes() const { return static_cast<size_t>(width_) * static_cast<size_t>(band_lines_); }

  PictureChoices choices_;
  // These must stay declared before the vectors: members are initialised in declaration order, and
  // Bytes() reads the width and the band's lines to size the buffers.
  int32_t width_, height_, band_lines_;
  std::vector<uint8_t> white_, black_, grey_;
};

// zlib's stream, ended whatever happens.
struct DeflateStream {
  // Zeroed fields make deflateInit use zlib's default allocation functions.
  z_stream stream{};
  // Set only once deflateInit has succeeded, so that the destructor does not end a stream that was
  // never started.
  bool open = false;
  ~DeflateStream() {
    if (open) deflateEnd(&stream);
  }
};

// Compresses the bands' rows (each after its filter byte 0, none) at zlib's
// level 9 into IDAT chunks of kPngIdatBytes, the last one shorter.
LumaWrite WritePng(int32_t width, int32_t height, const ByteSink& sink,
                   const PictureChoices& picture_choices) {
  std::vector<uint8_t> header;
  AppendBigEndian(header, static_cast<uint32_t>(width));
  AppendBigEndian(header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, 0, 0, 0, 0});  // 8 bits, greyscale, deflate, no interlace
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!sink(kSignature, sizeof kSignature) ||
      !WriteChunk(sink, "IHDR", header.data(), header.size())) {
    return LumaWrite::kSinkFailed;
  }
  // The signature and IHDR have already gone to the sink here. If these buffers cannot be
  // allocated, WriteLumaMap reports kNoMemory and the caller has to discard what was written.
  BandPainter painter(width, height, picture_choices);
  // One byte more than the pixels, for the filter byte in front of each row.
  const size_t row_bytes = static_cast<size_t>(width) + 1;
  std::vector<uint8_t> rows(row_bytes * static_cast<size_t>(painter.band_lines()));
  std::vector<uint8_t> packed(kPngIdatBytes);
  DeflateStream zlib;
  if (deflateInit(&zlib.stream, 9) != Z_OK) return LumaWrite::kNoMemory;
  zlib.open = true;
  zlib.stream.next_out = packed.data();
  zlib.stream.avail_out = static_cast<uInt>(packed.size());
  // Runs zlib over the input it holds; a full chunk goes out at once, and at
  // the end (Z_FINISH) whatever is left.
  auto pump = [&](int flush) {
    for (;;) {
      const int result = deflate(&zlib.stream, flush);
      // Z_BUF_ERROR is deliberately let through: it only means that no progress was possible, as
      // when the previous call filled the chunk and used up the input at the same moment.
      if (result == Z_STREAM_ERROR) return LumaWrite::kNoMemory;
      const bool full = zlib.stream.avail_out == 0;
      const bool done = flush == Z_FINISH && result == Z_STREAM_END;
      if (full || done) {
        // A full buffer gives 8192 bytes; at the end, with 3000 bytes still free, it gives 5192.
        // The test for zero below avoids an empty IDAT chunk.
        const size_t ready = packed.size() - zlib.stream.avail_out;
        if (ready > 0 && !WriteChunk(sink, "IDAT", packed.data(), ready)) {
          return LumaWrite::kSinkFailed;
        }
        zlib.stream.next_out = packed.data();
        zlib.stream.avail_out = static_cast<uInt>(packed.size());
      }
      // Without a flush, room left in the output means zlib has consumed all its input, so the
      // caller may refill `rows`. After a full chunk more output may be waiting, and the loop
      // calls deflate again.
      if (done || (flush == Z_NO_FLUSH && !full)) return LumaWrite::kDone;
    }
  };
  for (int32_t first = 0; first < height;) {
    int32_t lines = 0;
    const uint8_t* grey = painter.Draw(first, &lines);
    if (grey == nullptr) return LumaWrite::kNoMemory;
    for (int32_t y = 0; y < lines; ++y) {
      rows[y * row_bytes] = 0;
      // At width 1280 a row takes 1281 bytes, so row 2 has its filter byte at 2562 and its pixels
      // from 2563.
      std::memcpy(&rows[y * row_bytes + 1], grey + static_cast<size_t>(y) * width,
                  static_cast<size_t>(width));
    }
    // The same `rows` buffer is handed over anew for each band; pump has drained it by the time it
    // returns kDone.
    zlib.stream.next_in = rows.data();
    zlib.stream.avail_in = static_cast<uInt>(row_bytes * lines);
    const LumaWrite pumped = pump(Z_NO_FLUSH);
    if (pumped != LumaWrite::kDone) return pumped;
    first += lines;
  }
  // No input is left at this point: this call brings out what zlib still holds and the end of its
  // stream, which must come before IEND.
  const LumaWrite finished = pump(Z_FINISH);
  if (finished != LumaWrite::kDone) return finished;
  return WriteChunk(sink, "IEND", nullptr, 0) ? LumaWrite::kDone : LumaWrite::kSinkFailed;
}

LumaWrite WritePgm(int32_t width, int32_t height, const ByteSink& sink,
                   const PictureChoices& picture_choices) {
  const std::string header =
      "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  if (!sink(reinterpret_cast<const uint8_t*>(header.data()), header.size())) {
    return LumaWrite::kSinkFailed;
  }
  BandPainter painter(width, height, picture_choices);
  for (int32_t first = 0; first < height;) {
    int32_t lines = 0;
    const uint8_t* grey = painter.Draw(first, &lines);
    if (grey == nullptr) return LumaWrite::kNoMemory;
    // The painter's rows are already packed without padding, as PGM wants them, so a band goes out
    // as it is, without the copy WritePng needs for its filter bytes.
    if (!sink(grey, static_cast<size_t>(width) * lines)) return LumaWrite::kSinkFailed;
    first += lines;
  }
  return LumaWrite::kDone;
}

}  // namespace

bool ParseLumaSize(const std::string& text, int32_t* width, int32_t* height) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return false;
  // The text is split at the first 'x', so "1280x720x3" fails on "720x3". When only the height is
  // wrong, `*width` has already been set.
  return ParseSide(text.substr(0, x), width) && ParseSide(text.substr(x + 1), height);
}

bool ParseLumaSoftness(const std::string& text, PictureChoices* choices) {
  double softness = 0.0;
  if (!ParseUnitFraction(text, &softness)) return false;
  // The conversion gets neutral values for everything else, and only its softness is copied, so
  // rings or a centre read earlier are kept.
  choices->softness =
      PictureChoicesFromHostValues(softness, false, kMinCells, 0.5, 0.5, 0).softness;
  return true;
}

bool ParseLumaRings(const std::string& text, PictureChoices* choices) {
  if (text.empty() || text.size() > 2 ||
      text.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const int32_t cells = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
  // The value is checked completely before `choices` is touched; an odd count such as 9 is
  // refused, not rounded.
  if (cells < kMinCells || cells > kMaxCells || cells % 2 != 0) return false;
  choices->cells = cells;
  return true;
}

bool ParseLumaCentre(const std::string& text, PictureChoices* choices) {
  const size_t comma = text.find(',');
  double x = 0.0, y = 0.0;
  // Both halves are parsed before anything is stored, so "0.5," with its empty second half leaves
  // the centre unchanged. A second comma fails as a character that is no digit or point.
  if (comma == std::string::npos || !ParseUnitFraction(text.substr(0, comma), &x) ||
      !ParseUnitFraction(text.substr(comma + 1), &y)) {
    return false;
  }
  const PictureChoices centred = PictureChoicesFromHostValues(0, false, kMinCells, x, y, 0);
  choices->centre_x = centred.centre_x;
  choices->centre_y_from_top = centred.centre_y_from_top;
  return true;
}

int32_t LumaBandLines(int32_t width) {
  // At 16384 pixels this gives 64 rows, at 1280 it gives 819 (819.2 rounded down). The minimum of
  // 1 keeps the band loops advancing for a row longer than kLumaBandBytes; the width must not be
  // 0.
  return static_cast<int32_t>(std::max<size_t>(1, kLumaBandBytes / static_cast<size_t>(width)));
}

bool DrawLumaBand(int32_t width, int32_t height, int32_t first_line, int32_t lines,
                  const uint8_t* white, const uint8_t* black, uint8_t* grey,
                  const PictureChoices& picture_choices) {
  // Top-down rows, as the frei0r plug-in and the page draw them, so that the
  // map lies over their picture: the band's last line is its first pattern
  // row, and the top-down layer turns the centre into the pattern's order.
  // The half-way frame is drawn uneased: easing would only move the frame
  // the map is taken at.
  diamond::TransitionChoices choices = PatternChoicesOf(picture_choices);
  choices.easing = TransitionEasing::kLinear;
  // The window names the full map's size and where the band lies in it, while the frames below are
  // only `lines` rows high; this keeps the diamonds continuous from one band to the next.
  const PatternWindow window{width, height, 0, BottomUpRow(height, first_line + lines - 1)};
  return RenderTransitionWindow(TopDownFrames(white, black, grey, width, lines, kGreyPixelBytes),
                                window, kHalfWayBits, choices) != kRenderOutOfMemory;
}

std::vector<uint8_t> RenderLumaMap(int32_t width, int32_t height, int32_t band_lines,
                                   const PictureChoices& picture_choices) {
  const size_t band = static_cast<size_t>(width) * static_cast<size_t>(band_lines);
  const std::vector<uint8_t> white(band, 0xFF), black(band, 0x00);
  std::vector<uint8_t> map(static_cast<size_t>(width) * static_cast<size_t>(height));
  // `band_lines` must be positive or the loop would not advance. With 100 rows and bands of 40 it
  // draws 40, 40 and 20, each directly into its place in `map`; the last band uses only the start
  // of `white` and `black`.
  for (int32_t first = 0; first < height; first += band_lines) {
    const int32_t lines = std::min(band_lines, height - first);
    if (!DrawLumaBand(width, height, first, lines, white.data(), black.data(),
                      map.data() + static_cast<size_t>(first) * width, picture_choices)) {
      throw std::bad_alloc();
    }
  }
  return map;
}

LumaFormat LumaFormatOf(const std::string& path) {
  if (EndsWith(path, ".png")) return LumaFormat::kPng;
  if (EndsWith(path, ".pgm")) return LumaFormat::kPgm;
  return LumaFormat::kUnknown;
}

LumaWrite WriteLumaMap(LumaFormat format, int32_t width, int32_t height, const ByteSink& sink,
                       const PictureChoices& picture_choices) {
  try {
    // Any format other than kPng is written as PGM, so the caller has to turn kUnknown away first,
    // as the command does before it opens the output.
    return format == LumaFormat::kPng ? WritePng(width, height, sink, picture_choices)
                                      : WritePgm(width, height, sink, picture_choices);
  } catch (const std::bad_alloc&) {
    return LumaWrite::kNoMemory;
  }
}
