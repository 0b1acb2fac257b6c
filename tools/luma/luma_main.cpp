// SPDX-License-Identifier: MIT
// diamondfade-luma [OPTIONS] WIDTHxHEIGHT OUT.png|OUT.pgm: writes the
// diamond transition's luma map at that size, with the plug-in's choices as
// options. Every mistake is one line on stderr and exit status 2; the file
// appears whole or not at all.
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "diamond_version.h"
#include "luma_map.h"
#include "luma_presets.h"
#include "output_file.h"

using diamond::kMaxCells;
using diamond::kMinCells;
using diamond::PictureChoices;

namespace {

// Every failure ends with this status, not only a wrong command line: Fail also returns it when
// memory runs out or the output cannot be written.
constexpr int kUsageError = 2;

std::string PresetNames() {
  std::string names;
  for (const LumaPreset& preset : kLumaPresets) {
    // The separator goes in front of each name except the first, which finds `names` still empty.
    names += (names.empty() ? "" : ", ") + std::string(preset.name);
  }
  return names;
}

void PrintUsage() {
  // The values must follow the text's conversions in order: the two side limits, the smallest,
  // largest and default cell counts, then the preset names. kMinCells stands twice because it is
  // also the default.
  std::printf(
      "usage: diamondfade-luma [OPTIONS] WIDTHxHEIGHT OUT.png|OUT.pgm\n"
      "Writes the Diamond Fade luma map at that size (sides %d to %d): black where the\n"
      "first group of diamonds shows the incoming clip half-way through, white for\n"
      "the others. For wipes through a luma image: MLT's luma, Kdenlive's Wipe,\n"
      "Shotcut's Custom transition, OBS's luma wipe.\n"
      "An existing OUT is replaced, whole, once the new map is complete, unless it is\n"
      "write-protected: that is refused.\n"
      "\n"
      "The plug-in's choices, the same values as its parameters (default: none, the\n"
      "map above):\n"
      "  --softness S   0 to 1: ring edges feathered over that share of a ring, as\n"
      "                 grey ramps in the map (the plug-in's half-way picture)\n"
      "  --outer-first  the outermost ring first instead of the centre diamond\n"
      "  --rings N      cells across each way: an even number, %d to %d (default %d)\n"
      "  --centre X,Y   where the diamonds grow from, 0 to 1 of the width and the\n"
      "                 height, Y from the top (default 0.5,0.5)\n"
      "  --preset NAME  a named set of the choices above, any of them given as well\n"
      "                 winning: %s\n"
      "There is no easing: a map holds only the order in which the pixels change,\n"
      "and the editor's wipe sets the pace (use its own easing where it has one);\n"
      "a preset's easing is left out.\n"
      "\n"
      "example: the map for a 1280x720 project\n"
      "  diamondfade-luma 1280x720 diamondfade-1280x720.png\n"
      "example: the same with 16 rings grown from the top left corner\n"
      "  diamondfade-luma --rings 16 --centre 0,0 1280x720 diamondfade-corner.png\n",
      kLumaSmallestSide, kLumaLargestSide, kMinCells, kMaxCells, kMinCells, PresetNames().c_str());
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

std::string OutOfMemoryText(int32_t width) {
  // The estimate counts three buffers of one band (white, black and grey), and the + 1 makes up
  // for the division rounding down. At width 1280 a band has 819 rows, so 3 * 1048320 bytes divide
  // to 2 and the message says about 3 MiB.
  const size_t band = static_cast<size_t>(width) * static_cast<size_t>(LumaBandLines(width));
  return "out of memory: the map is drawn " + std::to_string(LumaBandLines(width)) +
         " rows at a time, about " + std::to_string(3 * band / (1 << 20) + 1) +
         " MiB with zlib's state, and this process could not get that much";
}

// The options before, between or after the two arguments; the arguments
// left in `positional`. An empty answer when all is well, else the message.
std::string ReadOptions(const std::vector<std::string>& args, PictureChoices* choices,
                        std::vector<std::string>* positional) {
  struct ValueOption {
    const char* name;
    bool (*parse)(const std::string&, PictureChoices*);
    const char* wanted;
  };
  // `wanted` completes both the "needs" and the "must be" message. The range for --rings is
  // spelled out here while ParseLumaRings checks against kMinCells and kMaxCells, so a change to
  // those limits has to be repeated in this text.
  static const ValueOption kValueOptions[] = {
      {"--softness", ParseLumaSoftness, "a number from 0 to 1"},
      {"--rings", ParseLumaRings, "an even number from 8 to 64"},
      {"--centre", ParseLumaCentre, "X,Y with both from 0 to 1"},
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--outer-first") {
      choices->outer_first = true;
      continue;
    }
    const ValueOption* option = nullptr;
    for (const ValueOption& known : kValueOptions) {
      if (arg == known.name) option = &known;
    }
    if (option == nullptr) {
      // A lone "-" is not an option and is kept as a positional argument.
      if (arg.size() > 1 && arg[0] == '-') {
        return "unknown option '" + Printable(arg) + "' (see --help)";
      }
      positional->push_back(arg);
      continue;
    }
    if (i + 1 == args.size()) return std::string(option->name) + " needs " + option->wanted;
    // The next argument is taken as the value whatever it looks like, so `--rings --outer-first`
    // is reported as a bad value for --rings. Advancing `i` here keeps the loop from reading the
    // value again as an argument of its own.
    const std::string& value = args[++i];
    if (!option->parse(value, choices)) {
      return std::string(option->name) + " must be " + option->wanted + ", not '" +
             Printable(value) + "'";
    }
  }
  return "";
}

// The arguments with `--preset NAME` taken out and the preset's options put
// first, so that they pass the options' own checks and an option given as
// well wins (the last of each counts). Empty when all is well, else the
// message.
std::string ExpandPreset(const std::vector<std::string>& args, std::vector<std::string>* expanded) {
  std::vector<std::string> rest;
  const LumaPreset* chosen = nullptr;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--preset") {
      rest.push_back(args[i]);
      continue;
    }
    if (i + 1 == args.size()) return "--preset needs one of the presets (" + PresetNames() + ")";
    const std::string& name = args[++i];
    // A later --preset replaces an earlier one entirely. Without this reset, an unknown second
    // name would pass unnoticed with the first preset still chosen.
    chosen = nullptr;
    for (const LumaPreset& preset : kLumaPresets) {
      if (name == preset.name) chosen = &preset;
    }
    if (chosen == nullptr) {
      return "--preset: '" + Printable(name) + "' is not one of the presets (" + PresetNames() +
             ")";
    }
  }
  expanded->clear();
  // A preset's option list ends with a null pointer. `chosen` is tested first because it stays
  // null when no preset was given.
  for (size_t i = 0; chosen != nullptr && chosen->options[i] != nullptr; ++i) {
    expanded->push_back(chosen->options[i]);
  }
  // ReadOptions goes from front to back and overwrites, so the user's arguments have to come last:
  // with `--rings 16` from a preset and `--rings 32` from the user, 32 remains.
  expanded->insert(expanded->end(), rest.begin(), rest.end());
  return "";
}

// Presets are expanded before the options are read, and the size and format are checked before the
// output is opened, so a mistake in the arguments never creates a temporary file.
int Run(const std::vector<std::string>& all_args) {
  // Only a lone --help or --version is answered; next to other arguments ReadOptions refuses it as
  // an unknown option.
  if (all_args.size() == 1 && all_args[0] == "--help") {
    PrintUsage();
    return 0;
  }
  if (all_args.size() == 1 && all_args[0] == "--version") {
    std::printf("diamondfade-luma %s\n", DIAMOND_VERSION_STRING);
    return 0;
  }
  std::vector<std::string> with_preset;
  const std::string unknown = ExpandPreset(all_args, &with_preset);
  if (!unknown.empty()) return Fail(unknown);
  PictureChoices choices;
  std::vector<std::string> args;
  const std::string wrong = ReadOptions(with_preset, &choices, &args);
  if (!wrong.empty()) return Fail(wrong);
  if (args.size() != 2) return Fail("expected WIDTHxHEIGHT and OUT.png or OUT.pgm (see --help)");
  int32_t width = 0, height = 0;
  if (!ParseLumaSize(args[0], &width, &height)) {
    return Fail("the size must be WIDTHxHEIGHT with sides from " +
                std::to_string(kLumaSmallestSide) + " to " + std::to_string(kLumaLargestSide) +
                ", not '" + Printable(args[0]) + "'");
  }
  const std::string& out = args[1];
  const LumaFormat format = LumaFormatOf(out);
  if (format == LumaFormat::kUnknown) {
    return Fail("'" + Printable(out) + "': the output must end in .png or .pgm");
  }
  // From here on each early return relies on the destructor of `file`, which closes and deletes
  // the temporary file as long as Commit has not renamed it.
  OutputFile file;
  const std::string refused = file.Open(out);
  if (!refused.empty()) return Fail("cannot write '" + Printable(out) + "': " + refused);
  // The sink passes the encoder's bytes straight to the temporary file. When it returns false, the
  // reason is kept in file.error(), which is read below for kSinkFailed.
  const LumaWrite written = WriteLumaMap(
      format, width, height,
      [&](const uint8_t* data, size_t size) { return file.Write(data, size); }, choices);
  if (written == LumaWrite::kNoMemory) return Fail(OutOfMemoryText(width));
  if (written == LumaWrite::kSinkFailed) {
    return Fail("cannot write '" + Printable(out) + "': " + file.error());
  }
  // Only this step gives the map its final name, so a file already there stays as it was until all
  // bytes have been written.
  const std::string failed = file.Commit();
  if (!failed.empty()) return Fail("cannot write '" + Printable(out) + "': " + failed);
  return 0;
}

// WriteLumaMap turns its own failed allocations into kNoMemory; this catches those made elsewhere
// in Run, such as while the arguments are copied and expanded.
int RunCatchingMemory(const std::vector<std::string>& args) {
  try {
    return Run(args);
  } catch (const std::bad_alloc&) {
    return Fail("out of memory");
  }
}

}  // namespace

#ifdef _WIN32
// Windows hands the arguments over in UTF-16; the program works in UTF-8.
int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    // With -1 as the input length, the size returned includes the terminating zero: "a" gives 2,
    // and the resize below cuts the text back to one byte. When the conversion fails the length is
    // 0, and the one-byte buffer is cut to an empty argument.
    const int length = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string text(length > 0 ? length : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, &text[0], length, nullptr, nullptr);
    text.resize(text.size() - 1);
    args.push_back(text);
  }
  return RunCatchingMemory(args);
}
#else
int main(int argc, char** argv) {
  return RunCatchingMemory(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
