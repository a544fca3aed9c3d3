#pragma once
#include "core/command.hpp"

namespace ruvovi::terminal {

// terminal_open (asynchronous), terminal_write, terminal_resize, terminal_close.
CommandTable terminal_command_rows();

}  // namespace ruvovi::terminal
