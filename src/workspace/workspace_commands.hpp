#pragma once
// The workspace commands: git, project runs and MCP, each forwarded to the local
// engine as one request.
#include <vector>

#include "core/command.hpp"

namespace ruvovi::workspace {

std::vector<CommandRow> workspace_command_rows();

}  // namespace ruvovi::workspace
