// SPDX-License-Identifier: MIT
#pragma once

#include <stdexcept>
#include <string>

namespace fxhost {

// A mistake in what the user asked for: one line on stderr, exit status 2.
struct HostError : std::runtime_error {
  explicit HostError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace fxhost
