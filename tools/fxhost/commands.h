// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <vector>

namespace fxhost {

// Each returns the exit status; mistakes are thrown as HostError.
int RunInfo(const std::vector<std::string>& args);
int RunRender(const std::vector<std::string>& args);
int RunPipe(const std::vector<std::string>& args);
int RunSelftest(const std::vector<std::string>& args);
int RunVersion(const std::vector<std::string>& args);

}  // namespace fxhost
