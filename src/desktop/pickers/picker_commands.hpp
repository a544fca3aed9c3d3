#pragma once
#include "core/command.hpp"

namespace ruvovi {

// pick_directory and pick_node_binary: the shell's file dialogs, answered with the
// chosen path or null, never an error.
CommandTable picker_command_rows();

}  // namespace ruvovi
