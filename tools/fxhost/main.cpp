// fxhost: a preview host for transition plug-ins. It loads a plug-in as the
// editor does and renders the transition between two pictures to PNG files.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands.h"
#include "host_error.h"
#include "plugin_host.h"

namespace {

const char kUsage[] =
    "usage:\n"
    "  fxhost info PLUGIN.dll\n"
    "  fxhost render PLUGIN.dll [A.png B.png] --progress P -o OUT.png [options]\n"
    "  fxhost render PLUGIN.dll [A.png B.png] --frames N -o DIR [options]\n"
    "  fxhost pipe PLUGIN.dll --size WxH --frames N [--region x,y,w,h]\n"
    "options:\n"
    "  --region x,y,w,h   region to render, in picture pixels from the top left\n"
    "                     (default: the whole frame)\n"
    "  --size WxH         scale both pictures to this size (default: B to A's size)\n"
    "Without pictures, two built-in 640x360 pictures are used.\n";

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(fxhost::Utf8FromWide(argv[i]));
  try {
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
      std::fputs(kUsage, args.empty() ? stderr : stdout);
      return args.empty() ? 2 : 0;
    }
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "info") return fxhost::RunInfo(args);
    if (command == "render") return fxhost::RunRender(args);
    if (command == "pipe") return fxhost::RunPipe(args);
    throw fxhost::HostError("unknown command '" + command + "' (try fxhost --help)");
  } catch (const fxhost::HostError& error) {
    std::fprintf(stderr, "fxhost: %s\n", error.what());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fxhost: internal error: %s\n", error.what());
    return 1;
  }
}
