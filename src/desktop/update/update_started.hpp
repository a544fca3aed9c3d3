#pragma once
#include <string_view>

#include "platform/environment.hpp"

namespace ruvovi::update {

// The install script starts a new executable with this variable naming a file, and
// keeps the previous installation until that file exists.
inline constexpr std::string_view kStartedFileVariable = "RUVOVI_UPDATE_STARTED_FILE";

// Creates the file the variable names, if any: called once the application is set up.
void report_update_started(const Environment& environment);

}  // namespace ruvovi::update
