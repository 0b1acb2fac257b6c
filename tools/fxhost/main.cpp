// SPDX-License-Identifier: MIT
// fxhost: a preview host for transition plug-ins. It loads a plug-in as the
// editor does and renders the transition between two pictures to picture
// files, or checks the plug-in against stored results.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "commands.h"
#include "help.h"
#include "host_error.h"
#include "memory_limit.h"
#include "plugin_host.h"

namespace {

int RunCommand(const std::string& command, const std::vector<std::string>& args) {
  if (command == "--help" || command == "-h") return fxhost::PrintHelp("");
  if (command == "--version") return fxhost::RunVersion(args);
  if (command == "info") return fxhost::RunInfo(args);
  if (command == "render") return fxhost::RunRender(args);
  if (command == "pipe") return fxhost::RunPipe(args);
  if (command == "selftest") return fxhost::RunSelftest(args);
  throw fxhost::HostError("unknown command '" + command + "' (try fxhost --help)");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(fxhost::Utf8FromWide(argv[i]));
  if (args.empty()) {
    std::fputs(fxhost::OverviewHelp(), stderr);
    return 2;
  }
  try {
    const std::string command = args[0];
    args.erase(args.begin());
    return RunCommand(command, args);
  } catch (const fxhost::HostError& error) {
    std::fprintf(stderr, "fxhost: %s\n", error.what());
    return 2;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "fxhost: out of memory: %s\n", fxhost::MemoryLimitText().c_str());
    return 2;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fxhost: internal error: %s\n", error.what());
    return 1;
  }
}
