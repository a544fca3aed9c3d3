#pragma once
// The agent engine host's command rows.
#include <vector>

#include "core/command.hpp"

namespace ruvovi::engine {

std::vector<CommandRow> engine_command_rows();

}  // namespace ruvovi::engine
