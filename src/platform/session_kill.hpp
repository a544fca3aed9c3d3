#pragma once
#include <sys/types.h>

#include <set>
#include <vector>

namespace ruvovi {

// The live (not yet exited) processes whose session id is `session`, read from /proc.
std::vector<pid_t> session_members(pid_t session);

// The process groups of `root`'s live descendants, other than the group `root`
// leads: those that a descendant made for itself (e.g. a program started detached).
std::set<pid_t> descendant_groups(pid_t root);

// SIGKILL to every live process of a session, scanning again until a scan finds
// none: a job-control shell puts each job in a group of its own, so a group kill
// would miss them.
void kill_session(pid_t session);

}  // namespace ruvovi
