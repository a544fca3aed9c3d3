#pragma once
#include "core/command.hpp"

namespace ruvovi {

// Every command of the desktop host services.
CommandTable desktop_command_rows();

}  // namespace ruvovi
