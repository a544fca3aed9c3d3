#pragma once
#include "core/command.hpp"

namespace ruvovi::calls {

// The rows of the commands that act on a registered track by id.
CommandTable media_command_rows();

}  // namespace ruvovi::calls
