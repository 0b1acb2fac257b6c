// SPDX-License-Identifier: MIT
#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "frames_at_once.h"
#include "host_error.h"
#include "memory_limit.h"

namespace fxhost {

namespace {

// Turns a command's arguments into an Options, or throws HostError at the first one it cannot
// accept. After a look for help, ParseOptions walks the arguments in order: BitOf tells options
// from positionals, and the helpers convert the values. Two bit masks drive the refusals, the
// caller's set of accepted options and the set already given. The defaults stay where an option is
// absent, so the has_ flags and frames == 0 tell the caller what was left out.
constexpr int kMaxSide = 16384;

struct OptionName {
  OptionBit bit;
  const char* name;
};

// AcceptedText lists the names in this order. The --output spelling is known only to BitOf.
constexpr OptionName kOptionNames[] = {
    {kProgressOption, "--progress"}, {kFramesOption, "--frames"}, {kOutputOption, "-o"},
    {kRegionOption, "--region"},     {kSizeOption, "--size"},     {kThreadsOption, "--threads"},
};

int ParseInt(const std::string& text, const std::string& option) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // strtol stops at the first character it cannot use, so "12px" fails on *end, and errno catches
  // what overflows a long. -2147483648 is refused too, so a result can be negated without
  // overflow.
  if (text.empty() || *end != '\0' || errno != 0 || value < -2147483647L || value > 2147483647L) {
    throw HostError(option + ": '" + text + "' is not a whole number");
  }
  return static_cast<int>(value);
}

std::vector<int> ParseIntList(const std::string& text, char separator, size_t count,
                              const std::string& option, const char* form) {
  std::vector<int> values;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    // For the last piece end is npos, and substr cuts the huge count down to the rest of the text.
    // An empty piece, as in "1,,3,4", is refused by ParseInt.
    values.push_back(ParseInt(text.substr(start, end - start), option));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (values.size() != count)
    throw HostError(option + ": expected " + form + ", got '" + text + "'");
  return values;
}

std::string AcceptedText(const std::string& command, unsigned accepted) {
  std::string names;
  for (const OptionName& option : kOptionNames) {
    if ((accepted & option.bit) == 0) continue;
    names += (names.empty() ? "" : ", ") + std::string(option.name);
  }
  return command + (names.empty() ? " takes no options" : " takes " + names) + "; see fxhost " +
         command + " --help";
}

// Returns 0 for anything that is not an option name. Both spellings of the output option share a
// bit, so -o beside --output counts as given twice.
OptionBit BitOf(const std::string& arg) {
  if (arg == "--progress") return kProgressOption;
  if (arg == "--frames") return kFramesOption;
  if (arg == "-o" || arg == "--output") return kOutputOption;
  if (arg == "--region") return kRegionOption;
  if (arg == "--size") return kSizeOption;
  if (arg == "--threads") return kThreadsOption;
  return OptionBit{};
}

float ParseProgress(const std::string& text) {
  char* end = nullptr;
  const double progress = std::strtod(text.c_str(), &end);
  // The range test is negated as a whole so that NaN, which strtod accepts and which fails both
  // comparisons, is refused.
  if (text.empty() || *end != '\0' || !(progress >= 0.0 && progress <= 1.0)) {
    throw HostError("--progress: '" + text + "' is not a number from 0 to 1");
  }
  return static_cast<float>(progress);
}

Size ParseSize(const std::string& text) {
  const std::vector<int> s = ParseIntList(text, 'x', 2, "--size", "WxH");
  // One side may reach 16384, but the area must still pass CheckFramePixels: 16384x1024 is exactly
  // 2^24 and fits, 16384x1025 does not.
  if (s[0] < 1 || s[1] < 1 || s[0] > kMaxSide || s[1] > kMaxSide) {
    throw HostError("--size: each side must be from 1 to " + std::to_string(kMaxSide) + " pixels");
  }
  CheckFramePixels(s[0], s[1], "--size");
  return Size{s[0], s[1]};
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args, const std::string& command,
                     unsigned accepted) {
  Options options;
  // Help is looked for before anything is checked, so it wins over faulty arguments beside it,
  // even where it stands in the place of a value.
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") options.help = true;
  }
  if (options.help) return options;
  unsigned given = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const OptionBit bit = BitOf(arg);
    if (bit == 0) {
      // A lone "-" and an empty argument count as positional.
      if (arg.size() > 1 && arg[0] == '-') {
        throw HostError(arg + ": unknown option (try fxhost " + command + " --help)");
      }
      options.positional.push_back(arg);
      continue;
    }
    if ((accepted & bit) == 0) {
      throw HostError(arg + ": does not apply here (" + AcceptedText(command, accepted) + ")");
    }
    if ((given & bit) != 0) throw HostError(arg + ": given twice");
    given |= bit;
    if (i + 1 >= args.size()) throw HostError(arg + ": needs a value");
    // The value is taken whatever it starts with, so --region -5,0,10,10 parses; ++i keeps the
    // loop from reading it again as an argument.
    const std::string& value = args[++i];
    switch (bit) {
      case kProgressOption:
        options.has_progress = true;
        options.progress = ParseProgress(value);
        break;
      case kFramesOption:
        options.frames = ParseInt(value, arg);
        if (options.frames < 2) throw HostError("--frames: needs at least 2 frames");
        break;
      case kOutputOption:
        if (value.empty()) throw HostError(arg + ": needs a file or folder name");
        options.output = value;
        break;
      case kRegionOption: {
        const std::vector<int> r = ParseIntList(value, ',', 4, arg, "x,y,w,h");
        options.has_region = true;
        options.region = Region{r[0], r[1], r[2], r[3]};
        break;
      }
      case kSizeOption:
        options.has_size = true;
        options.size = ParseSize(value);
        break;
      case kThreadsOption:
        options.threads = ParseInt(value, arg);
        if (options.threads < 1 || options.threads > kMaxThreads) {
          throw HostError("--threads: from 1 to " + std::to_string(kMaxThreads) +
                          " frames at once");
        }
        break;
    }
  }
  return options;
}

}  // namespace fxhost
