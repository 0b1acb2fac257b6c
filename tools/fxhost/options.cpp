#include "options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "host_error.h"

namespace fxhost {

namespace {

int ParseInt(const std::string& text, const std::string& option) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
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
    values.push_back(ParseInt(text.substr(start, end - start), option));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (values.size() != count)
    throw HostError(option + ": expected " + form + ", got '" + text + "'");
  return values;
}

}  // namespace

Options ParseOptions(const std::vector<std::string>& args) {
  Options options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw HostError(arg + ": needs a value");
      return args[++i];
    };
    if (arg == "--progress") {
      const std::string& text = value();
      char* end = nullptr;
      const double progress = std::strtod(text.c_str(), &end);
      if (text.empty() || *end != '\0' || !(progress >= 0.0 && progress <= 1.0)) {
        throw HostError("--progress: '" + text + "' is not a number from 0 to 1");
      }
      options.has_progress = true;
      options.progress = static_cast<float>(progress);
    } else if (arg == "--frames") {
      options.frames = ParseInt(value(), arg);
      if (options.frames < 2) throw HostError("--frames: needs at least 2 frames");
    } else if (arg == "-o" || arg == "--output") {
      options.output = value();
    } else if (arg == "--region") {
      const std::vector<int> r = ParseIntList(value(), ',', 4, arg, "x,y,w,h");
      options.has_region = true;
      options.region = Region{r[0], r[1], r[2], r[3]};
    } else if (arg == "--size") {
      const std::vector<int> s = ParseIntList(value(), 'x', 2, arg, "WxH");
      if (s[0] < 1 || s[1] < 1 || s[0] > 16384 || s[1] > 16384) {
        throw HostError("--size: each side must be from 1 to 16384 pixels");
      }
      options.has_size = true;
      options.size = Size{s[0], s[1]};
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw HostError(arg + ": unknown option (try fxhost --help)");
    } else {
      options.positional.push_back(arg);
    }
  }
  return options;
}

}  // namespace fxhost
