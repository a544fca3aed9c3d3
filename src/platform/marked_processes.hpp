#pragma once
// What a child started, found by a mark in its environment ("NAME=value") that its
// descendants inherit, whoever their parent is by now.
#include <sys/types.h>

#include <string_view>
#include <vector>

namespace ruvovi {

// The live processes carrying `mark`, other than `spared`.
std::vector<pid_t> marked_processes(std::string_view mark, pid_t spared);

// SIGKILL to every live process carrying `mark` (other than `spared`), scanning
// again until a scan finds none.
void end_marked_processes(std::string_view mark, pid_t spared);

}  // namespace ruvovi
