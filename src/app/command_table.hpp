#pragma once
#include "core/command.hpp"

namespace ruvovi {

// The application's command table: every subsystem's rows, in one place.
CommandTable build_command_table();

}  // namespace ruvovi
