#pragma once
#include "core/command.hpp"
#include "platform/environment.hpp"

namespace ruvovi {

// The small system services: opening URLs and paths, dictation, processor and
// computer name, notifications, board-drag buttons, project folders. Programs are
// looked up on, and run with, `environment`, which must outlive the rows.
CommandTable system_command_rows(const Environment& environment);

}  // namespace ruvovi
