#pragma once
// Runs pactl against the test namespace's own PulseAudio.
#include <string>
#include <vector>

namespace ruvovi::testing {

// Expects pactl to start and succeed.
void pactl(std::vector<std::string> args);

}  // namespace ruvovi::testing
