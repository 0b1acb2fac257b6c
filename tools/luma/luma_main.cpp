// SPDX-License-Identifier: MIT
// diamondfade-luma WIDTHxHEIGHT OUT.png|OUT.pgm: writes the diamond
// transition's luma map at that size. Every mistake is one line on stderr
// and exit status 2; the file appears whole or not at all.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "diamond_version.h"
#include "luma_map.h"

namespace {

constexpr int kUsageError = 2;

void PrintUsage() {
  std::printf(
      "usage: diamondfade-luma WIDTHxHEIGHT OUT.png|OUT.pgm\n"
      "Writes the Diamond Fade luma map at that size (sides %d to %d): black where the\n"
      "first group of diamonds shows the incoming clip half-way through, white for\n"
      "the others. For wipes through a luma image: MLT's luma, Kdenlive's Wipe,\n"
      "Shotcut's Custom transition, OBS's luma wipe.\n",
      kLumaSmallestSide, kLumaLargestSide);
}

// A name as the user gave it, with control characters (a line break in a
// file name) shown as '?', so the message stays one line.
std::string Printable(const std::string& text) {
  std::string shown = text;
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return shown;
}

int Fail(const std::string& message) {
  std::fprintf(stderr, "diamondfade-luma: %s\n", message.c_str());
  return kUsageError;
}

// Writes under a temporary name beside PATH and renames it into place, so an
// existing file is replaced only by a complete one.
bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  const std::string temporary = path + ".luma-" + std::to_string(getpid()) + ".part";
  FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (std::fclose(file) != 0 || !written || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--help") {
    PrintUsage();
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("diamondfade-luma %s\n", DIAMOND_VERSION_STRING);
    return 0;
  }
  if (argc != 3) return Fail("expected WIDTHxHEIGHT and OUT.png or OUT.pgm (see --help)");
  int32_t width = 0, height = 0;
  if (!ParseLumaSize(argv[1], &width, &height)) {
    return Fail("the size must be WIDTHxHEIGHT with sides from " +
                std::to_string(kLumaSmallestSide) + " to " + std::to_string(kLumaLargestSide) +
                ", not '" + Printable(argv[1]) + "'");
  }
  const std::string out = argv[2];
  const LumaFormat format = LumaFormatOf(out);
  if (format == LumaFormat::kUnknown) {
    return Fail("'" + Printable(out) + "': the output must end in .png or .pgm");
  }
  const std::vector<uint8_t> grey = RenderLumaMap(width, height);
  const std::vector<uint8_t> bytes =
      format == LumaFormat::kPng ? EncodePng(grey, width, height) : EncodePgm(grey, width, height);
  if (bytes.empty()) return Fail("could not compress the map");
  if (!WriteWhole(out, bytes)) return Fail("cannot write '" + Printable(out) + "'");
  return 0;
}
