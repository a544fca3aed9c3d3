#pragma once
// The commands that declare, replace and stop a peer's send slots.
#include "core/command.hpp"

namespace ruvovi::calls {

CommandTable slot_command_rows();

}  // namespace ruvovi::calls
