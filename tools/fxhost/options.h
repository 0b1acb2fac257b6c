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

struct Options {
  std::vector<std::string> positional;
  bool has_progress = false;
  float progress = 0.0f;
  int frames = 0;  // 0: not given
  std::string output;
  bool has_region = false;
  Region region;  // in picture coordinates, top-left origin
  bool has_size = false;
  Size size;
};

Options ParseOptions(const std::vector<std::string>& args);

}  // namespace fxhost
