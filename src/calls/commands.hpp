#pragma once
#include "core/command.hpp"

namespace ruvovi::calls {

// The native-call rows of the command table.
CommandTable calls_command_rows();

}  // namespace ruvovi::calls
