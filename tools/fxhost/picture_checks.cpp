// SPDX-License-Identifier: MIT
#include "picture_checks.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "crc32.h"
#include "host_error.h"
#include "memory_limit.h"

namespace fxhost {

namespace {

// Tells a picture's type from its first bytes, walks its structure to see that the announced data
// is there, and rebuilds files whose palette is short. LoadPicture sniffs the type first, then
// checks the claimed size and the completeness, and asks for a filled palette last, so the palette
// code works on files that passed the walk. The functions share one FILE* and its position: the
// helpers move it, and the public functions put it back to the start when they return, but not
// when they throw. An empty vector from the palette functions means that the file itself is to be
// decoded.
int64_t FileSize(FILE* file) {
  _fseeki64(file, 0, SEEK_END);
  const int64_t size = _ftelli64(file);
  _fseeki64(file, 0, SEEK_SET);
  return size;
}

// A short read counts as failure, so callers treat the end of the file and a read error alike.
bool ReadAt(FILE* file, int64_t offset, uint8_t* out, size_t count) {
  return _fseeki64(file, offset, SEEK_SET) == 0 && std::fread(out, 1, count, file) == count;
}

// PNG stores its numbers this way round, BMP the other. The bytes are widened before the shift
// because a plain uint8_t becomes a signed int, and 0x80 << 24 would run into its sign bit.
uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint32_t LittleEndian32(const uint8_t* p) {
  return (uint32_t{p[3]} << 24) | (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
}

uint32_t LittleEndian16(const uint8_t* p) {
  return (uint32_t{p[1]} << 8) | p[0];
}

[[noreturn]] void ThrowNoPixels(const std::string& path, int64_t width, int64_t height) {
  throw HostError(path + ": the picture has no pixels (its header says " + std::to_string(width) +
                  "x" + std::to_string(height) + ")");
}

[[noreturn]] void ThrowEndsEarly(const std::string& path, const std::string& detail) {
  throw HostError(path + ": the picture's data ends early (" + detail + ")");
}

// Sums the chunk in pieces of at most 64 KiB, so a large one is never held whole. offset is that
// of the length field, which the CRC does not cover: for an IHDR at 8 with 13 bytes of data, the
// 17 bytes from 12 are summed and compared with the CRC stored at 29.
bool ChunkCrcMatches(FILE* file, int64_t offset, uint32_t length) {
  Crc32 crc;
  std::vector<uint8_t> buffer(64 * 1024);
  int64_t at = offset + 4, left = int64_t{length} + 4;  // the type, then the data
  while (left > 0) {
    const size_t count = static_cast<size_t>(left < 65536 ? left : 65536);
    if (!ReadAt(file, at, buffer.data(), count)) return false;
    crc.Add(buffer.data(), count);
    at += static_cast<int64_t>(count);
    left -= static_cast<int64_t>(count);
  }
  uint8_t stored[4];
  return ReadAt(file, at, stored, 4) && BigEndian32(stored) == crc.Value();
}

// A damaged type can hold any bytes; those that are not ASCII letters become '?' to keep the
// message printable.
std::string ChunkName(const uint8_t* type) {
  std::string name;
  for (int i = 0; i < 4; ++i) {
    const char c = static_cast<char>(type[i]);
    name += (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? c : '?';
  }
  return name;
}

// Chunks are length, type, data and CRC; IEND is the last. stb_image reads
// past a damaged chunk without a word, so each CRC is checked here.
void CheckPngComplete(FILE* file, int64_t size, const std::string& path) {
  int64_t offset = 8;  // the signature
  uint8_t chunk[8];
  while (ReadAt(file, offset, chunk, sizeof chunk)) {
    const uint32_t length = BigEndian32(chunk);
    // The 12 bytes are the length, type and CRC fields. The sum is 64-bit, so a length near 2^32
    // does not wrap: an IHDR at 8 ends at 8 + 12 + 13 = 33.
    const int64_t end = offset + 12 + length;
    if (end > size) break;
    if (!ChunkCrcMatches(file, offset, length)) {
      throw HostError(path + ": the picture is damaged (the CRC of its " + ChunkName(chunk + 4) +
                      " chunk at byte " + std::to_string(offset) + " does not match its data)");
    }
    // Tested after the CRC, so a damaged IEND is reported too. Bytes behind it are not looked at.
    if (std::memcmp(chunk + 4, "IEND", 4) == 0) return;
    offset = end;
  }
  ThrowEndsEarly(path, "the file ends before its IEND chunk");
}

// The pixel rows follow the headers, each padded to 4 bytes.
void CheckBmpComplete(FILE* file, int64_t size, const std::string& path) {
  uint8_t header[34] = {};
  // 18 bytes reach just past info_size, which decides whether 26 or 34 bytes of header are needed.
  if (!ReadAt(file, 0, header, 18)) ThrowEndsEarly(path, "the file ends in its header");
  const int64_t data_offset = LittleEndian32(header + 10);
  const int64_t info_size = LittleEndian32(header + 14);
  int64_t width = 0, height = 0, bits = 0, compression = 0;
  if (info_size == 12) {  // OS/2 core header: 16-bit sizes
    if (!ReadAt(file, 0, header, 26)) ThrowEndsEarly(path, "the file ends in its header");
    width = LittleEndian16(header + 18);
    height = LittleEndian16(header + 20);
    bits = LittleEndian16(header + 24);
  } else {
    if (!ReadAt(file, 0, header, 34)) ThrowEndsEarly(path, "the file ends in its header");
    // The cast brings back the sign: a negative height marks rows stored top-down, and only its
    // magnitude counts below.
    width = static_cast<int32_t>(LittleEndian32(header + 18));
    height = static_cast<int32_t>(LittleEndian32(header + 22));
    bits = LittleEndian16(header + 28);
    compression = LittleEndian32(header + 30);
  }
  // Run-length and embedded JPEG or PNG data have no fixed size; stb_image
  // refuses those itself.
  if (width == 0 || height == 0) ThrowNoPixels(path, width, height);
  const bool fixed_rows = compression == 0 || compression == 3 || compression == 6;
  if (!fixed_rows || width <= 0) return;
  // Rounds the row up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, so 16 bytes.
  const int64_t row_bytes = (width * bits + 31) / 32 * 4;
  // The rows cannot start inside the headers, so an offset pointing there gives way to the end of
  // the headers.
  const int64_t rows_start = data_offset > 14 + info_size ? data_offset : 14 + info_size;
  const int64_t needed = rows_start + row_bytes * (height < 0 ? -height : height);
  if (size < needed) {
    ThrowEndsEarly(path, "its header needs " + std::to_string(needed) + " bytes, the file has " +
                             std::to_string(size));
  }
}

// Reads a file front to back through a buffer of its own, for the JPEG scan
// that looks at every byte of the entropy-coded data.
class SequentialReader {
 public:
  explicit SequentialReader(FILE* file) : file_(file), buffer_(64 * 1024) {}

  bool Next(uint8_t* byte) {
    // Equal positions mean nothing is buffered, which also holds at the start and after a Skip
    // that had to seek.
    if (at_ == filled_) {
      filled_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
      at_ = 0;
      if (filled_ == 0) return false;
    }
    *byte = buffer_[at_++];
    return true;
  }

  bool Skip(int64_t count) {
    const int64_t buffered = static_cast<int64_t>(filled_ - at_);
    if (count <= buffered) {
      at_ += static_cast<size_t>(count);
      return true;
    }
    // The file position is already past the buffered bytes, so only the remainder is added: with
    // 536 bytes unread and 1000 to skip, it moves on by 464.
    const int64_t target = _ftelli64(file_) + (count - buffered);
    at_ = filled_ = 0;
    // A seek past the end of the file succeeds, so true does not show that the bytes exist;
    // CheckJpegComplete compares with the file size itself.
    return _fseeki64(file_, target, SEEK_SET) == 0;
  }

 private:
  FILE* file_;
  std::vector<uint8_t> buffer_;
  size_t at_ = 0, filled_ = 0;
};

bool IsStandaloneJpegMarker(uint8_t marker) {
  return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);  // TEM, RSTn, SOI
}

// Segments carry their length; after a start-of-scan the entropy-coded data
// runs to the next marker that is not a stuffed 0xFF or a restart.
void CheckJpegComplete(FILE* file, int64_t size, const std::string& path) {
  SequentialReader reader(file);
  reader.Skip(2);  // SOI
  uint8_t byte = 0;
  bool in_scan = false;
  // The file offset of the next byte to read. Each read and each Skip must advance it, or the
  // segment test against size goes wrong.
  int64_t consumed = 2;
  auto next = [&](uint8_t* out) {
    ++consumed;
    return reader.Next(out);
  };
  while (next(&byte)) {
    if (byte != 0xFF) {
      if (in_scan) continue;
      return;  // not a marker where one must be: stb_image judges the rest
    }
    uint8_t marker = 0xFF;
    // Any number of 0xFF fill bytes may stand before the marker's code.
    while (marker == 0xFF) {
      if (!next(&marker)) ThrowEndsEarly(path, "the file ends before its end-of-image marker");
    }
    // in_scan stays as it is here, so entropy-coded data goes on after a stuffed 0xFF or a
    // restart.
    if (marker == 0x00 || (in_scan && marker >= 0xD0 && marker <= 0xD7)) continue;
    if (marker == 0xD9) return;
    // Another marker ends the scan; a picture with several scans enters the next one at its own
    // 0xDA.
    in_scan = false;
    if (IsStandaloneJpegMarker(marker)) continue;
    uint8_t length_bytes[2];
    if (!next(&length_bytes[0]) || !next(&length_bytes[1])) break;
    const int64_t length = (int64_t{length_bytes[0]} << 8) | length_bytes[1];
    if (length < 2) return;  // corrupt, not short: stb_image refuses it
    // length counts its own two bytes, which consumed already includes, hence the - 2.
    if (consumed + length - 2 > size) {
      ThrowEndsEarly(path, "a segment reaches past the end of the file");
    }
    reader.Skip(length - 2);
    consumed += length - 2;
    in_scan = marker == 0xDA;
  }
  ThrowEndsEarly(path, "the file ends before its end-of-image marker");
}

}  // namespace

PictureType SniffPictureType(FILE* file) {
  uint8_t head[8] = {};
  const size_t got = std::fread(head, 1, sizeof head, file);
  _fseeki64(file, 0, SEEK_SET);
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (got == 8 && std::memcmp(head, kPngSignature, 8) == 0) return PictureType::kPng;
  if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return PictureType::kJpeg;
  if (got >= 2 && head[0] == 'B' && head[1] == 'M') return PictureType::kBmp;
  return PictureType::kOther;
}

void CheckClaimedSize(FILE* file, PictureType type, const std::string& path) {
  uint8_t header[24];
  // The size stands at byte 16, after the signature (8), the chunk's length (4) and its type (4).
  // Other types pass through here; LoadPicture checks their size once stb_image has read the
  // header.
  if (type == PictureType::kPng && ReadAt(file, 0, header, sizeof header) &&
      std::memcmp(header + 12, "IHDR", 4) == 0) {
    // stb_image's own check of a huge size reads as "unknown image type".
    const int64_t width = BigEndian32(header + 16), height = BigEndian32(header + 20);
    if (width == 0 || height == 0) ThrowNoPixels(path, width, height);
    CheckFramePixels(width, height, path);
  }
  _fseeki64(file, 0, SEEK_SET);
}

std::vector<uint8_t> PngWithFullPalette(FILE* file) {
  std::vector<uint8_t> bytes;
  uint8_t header[26];
  if (!ReadAt(file, 0, header, sizeof header) || std::memcmp(header + 12, "IHDR", 4) != 0 ||
      header[25] != 3) {  // colour type 3: palette indices
    _fseeki64(file, 0, SEEK_SET);
    return bytes;
  }
  const int64_t size = FileSize(file);
  bytes.resize(static_cast<size_t>(size));
  // With no bytes the loop below does not run, and the function returns nothing.
  if (!ReadAt(file, 0, bytes.data(), bytes.size())) bytes.clear();
  _fseeki64(file, 0, SEEK_SET);
  constexpr uint32_t kFullPalette = 256 * 3;
  for (size_t offset = 8; offset + 12 <= bytes.size();) {
    const uint32_t length = BigEndian32(&bytes[offset]);
    // Written as a subtraction because offset + 12 + length could wrap a 32-bit size_t; the loop
    // condition keeps the right side from going below zero.
    if (length > bytes.size() - offset - 12) break;
    if (std::memcmp(&bytes[offset + 4], "PLTE", 4) == 0) {
      if (length >= kFullPalette) return {};
      // The missing entries are black, as libpng makes them.
      std::vector<uint8_t> chunk(12 + kFullPalette, 0);
      // The new length, 768 or 0x300, is stored big-endian as 0, 0, 3, 0.
      for (int i = 0; i < 4; ++i) chunk[i] = static_cast<uint8_t>(kFullPalette >> (24 - 8 * i));
      std::memcpy(&chunk[4], &bytes[offset + 4], 4 + length);
      // Summed only after the old type and entries are copied in, since the CRC covers them
      // together with the black filling.
      Crc32 crc;
      crc.Add(&chunk[4], 4 + kFullPalette);
      for (int i = 0; i < 4; ++i) {
        chunk[8 + kFullPalette + i] = static_cast<uint8_t>(crc.Value() >> (24 - 8 * i));
      }
      // The old chunk makes way for the full one: with 16 colours, 12 + 48 = 60 bytes become 780,
      // and the file grows by 720.
      bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                  bytes.begin() + static_cast<std::ptrdiff_t>(offset + 12 + length));
      bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(offset), chunk.begin(), chunk.end());
      return bytes;
    }
    offset += 12 + length;
  }
  return {};
}

std::vector<uint8_t> BmpWithFullPalette(FILE* file) {
  uint8_t header[54];
  if (!ReadAt(file, 0, header, sizeof header)) {
    _fseeki64(file, 0, SEEK_SET);
    return {};
  }
  _fseeki64(file, 0, SEEK_SET);
  const uint32_t data_offset = LittleEndian32(header + 10);
  const uint32_t info_size = LittleEndian32(header + 14);
  const uint32_t bits = LittleEndian16(header + 28);
  const uint32_t compression = LittleEndian32(header + 30);
  // Uncompressed palette indices after a Windows header: the palette runs
  // from the header's end to the pixel data, four bytes an entry.
  if (info_size < 40 || info_size > 124 || compression != 0 ||
      (bits != 1 && bits != 4 && bits != 8) || data_offset < 14 + info_size) {
    return {};
  }
  // Counted from the room before the pixel data, not from the header's own colour count: a 40-byte
  // header and a data offset of 118 leave 64 bytes, 16 entries. The test above keeps the
  // subtraction from wrapping.
  const uint32_t entries = (data_offset - 14 - info_size) / 4;
  const uint32_t full = 1u << bits;
  if (entries >= full) return {};
  const int64_t size = FileSize(file);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  const bool read = ReadAt(file, 0, bytes.data(), bytes.size());
  _fseeki64(file, 0, SEEK_SET);
  // The erase below needs data_offset to lie within the bytes.
  if (!read || bytes.size() < data_offset) return {};
  // The missing entries are black; the pixel data moves up behind them.
  const size_t palette_end = 14 + info_size + size_t{entries} * 4;
  // Drops the 0 to 3 bytes left over when the room is not a multiple of four, so that the filling
  // joins the last entry directly.
  bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(palette_end),
              bytes.begin() + static_cast<std::ptrdiff_t>(data_offset));
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(palette_end), size_t{full - entries} * 4,
               0);
  auto put32 = [&bytes](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  // The header fields are set last, as the file size is known only after the edit. In the example
  // of 16 entries at 8 bits, 240 * 4 = 960 bytes go in and the data offset moves from 118 to 1078.
  put32(2, static_cast<uint32_t>(bytes.size()));
  put32(10, 14 + info_size + full * 4);
  put32(46, full);  // colours used
  return bytes;
}

void CheckPictureComplete(FILE* file, PictureType type, const std::string& path) {
  // FileSize also rewinds the file, which CheckJpegComplete relies on: its reader starts from the
  // current position.
  const int64_t size = FileSize(file);
  switch (type) {
    case PictureType::kPng:
      CheckPngComplete(file, size, path);
      break;
    case PictureType::kJpeg:
      CheckJpegComplete(file, size, path);
      break;
    case PictureType::kBmp:
      CheckBmpComplete(file, size, path);
      break;
    case PictureType::kOther:
      break;
  }
  _fseeki64(file, 0, SEEK_SET);
}

}  // namespace fxhost
