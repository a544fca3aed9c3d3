#pragma once
// Hands a web address or a local path to the desktop's opener (xdg-open).
#include <string>

#include "core/result.hpp"
#include "platform/environment.hpp"

namespace ruvovi {

// Starts xdg-open from the environment's PATH with `target` as its one argument, in
// a session of its own and with the null device for its streams; it is not waited
// for, only reaped. Fails with the system's text when it cannot be started.
Result<void> open_with_desktop(const std::string& target, const Environment& environment);

}  // namespace ruvovi
