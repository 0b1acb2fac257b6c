// SPDX-License-Identifier: MIT
#pragma once

#include <string>

namespace fxhost {

// The overview of every command, for fxhost --help and for a bare fxhost.
const char* OverviewHelp();

// Prints the help of one command (or the overview for "") on stdout and
// returns 0, the exit status of --help.
int PrintHelp(const std::string& command);

}  // namespace fxhost
