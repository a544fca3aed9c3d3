#pragma once
#include "core/command.hpp"

namespace ruvovi::calls {

// native_screen_sources and native_screen_capture.
CommandTable screen_command_rows();

}  // namespace ruvovi::calls
