#pragma once
#include <sys/types.h>

#include <vector>

namespace ruvovi {

// The live (not yet exited) processes whose session id is `session`, read from /proc.
std::vector<pid_t> session_members(pid_t session);

// SIGKILL to every live process of a session, scanning again until a scan finds
// none: a job-control shell puts each job in a group of its own, so a group kill
// would miss them.
void kill_session(pid_t session);

}  // namespace ruvovi
