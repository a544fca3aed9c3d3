#pragma once
// Runs pactl against the test namespace's PulseAudio; a failure's text says why.
#include <string>
#include <vector>

#include "core/result.hpp"

namespace ruvovi::testing {

Result<void> pactl(std::vector<std::string> args);

}  // namespace ruvovi::testing
