#pragma once
#include <string>

#include "platform/environment.hpp"

namespace ruvovi {

// The first non-empty of: COMPUTERNAME (trimmed), the output of "hostname"
// (trimmed), HOSTNAME (trimmed); else "Computer".
std::string computer_name(const Environment& environment);

}  // namespace ruvovi
