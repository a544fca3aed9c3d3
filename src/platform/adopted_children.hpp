#pragma once
// The application is a child subreaper: the orphans of its descendants become its
// children. Those it never started (an engine's providers, once the engine died)
// are reaped here, so that none is left a zombie; its own children are left to the
// ChildProcess that waits for them.
#include <sys/types.h>

#include <mutex>

namespace ruvovi {

// Makes this process a child subreaper and starts a background reaper of the
// children it adopts, which looks once a second.
void adopt_orphans();

// Reaps every adopted child that has exited: one in a session other than this
// process's that no ChildProcess owns.
void reap_adopted_children();

// Held from a child's start until it is counted as owned, so that the reaper never
// takes a child that ended at once.
std::unique_lock<std::mutex> hold_owned_children();
// With hold_owned_children held.
void count_owned_child(pid_t pid);
// waitpid(pid, status, 0) for an owned child that has exited, which it then no
// longer counts; gives what waitpid gave.
pid_t reap_owned_child(pid_t pid, int* status);

}  // namespace ruvovi
