// SPDX-License-Identifier: MIT
#pragma once

// The command line of fxhost: positional arguments and --options, each
// checked with a message that names the option.

#include <string>
#include <vector>

#include "plugin_host.h"

namespace fxhost {

struct Size {
  int width = 0, height = 0;
};

// The options a command takes, as bits.
enum OptionBit : unsigned {
  kProgressOption = 1u << 0,
  kFramesOption = 1u << 1,
  kOutputOption = 1u << 2,
  kRegionOption = 1u << 3,
  kSizeOption = 1u << 4,
  kThreadsOption = 1u << 5,
};

struct Options {
  bool help = false;  // --help or -h: show the command's help, nothing else
  std::vector<std::string> positional;
  bool has_progress = false;
  float progress = 0.0f;
  int frames = 0;  // 0: not given
  std::string output;
  bool has_region = false;
  Region region;  // in picture coordinates, top-left origin
  bool has_size = false;
  Size size;
  int threads = 1;  // frames drawn at once
};

// Refuses, naming it, an option that `command` does not take (those not in
// `accepted`), an option given twice and a value out of range.
Options ParseOptions(const std::vector<std::string>& args, const std::string& command,
                     unsigned accepted);

}  // namespace fxhost
