#include "platform/adopted_children.hpp"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "platform/process_stat.hpp"

namespace ruvovi {
namespace {

std::mutex owned_mutex;
std::set<pid_t> owned;  // with owned_mutex

// Children of every thread of this process, from /proc.
std::set<pid_t> own_children() {
  std::set<pid_t> children;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream listed(task.path() / "children");
    for (pid_t pid; listed >> pid;) children.insert(pid);
  }
  return children;
}

}  // namespace

void adopt_orphans() {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::thread([] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      reap_adopted_children();
    }
  }).detach();
}

void reap_adopted_children() {
  const pid_t own_session = ::getsid(0);
  std::lock_guard lock(owned_mutex);
  for (pid_t pid : own_children()) {
    if (owned.contains(pid)) continue;
    auto stat = read_process_stat(std::filesystem::path("/proc") / std::to_string(pid));
    if (!stat || stat->state != 'Z' || stat->session == own_session) continue;
    ::waitpid(pid, nullptr, WNOHANG);
  }
}

std::unique_lock<std::mutex> hold_owned_children() { return std::unique_lock(owned_mutex); }

void count_owned_child(pid_t pid) { owned.insert(pid); }

// Waits without the lock: a child that takes long to end holds up no spawn or other reap.
// Until it is erased, the reaper of adopted children leaves it alone.
pid_t reap_owned_child(pid_t pid, int* status) {
  pid_t got;
  do {
    got = ::waitpid(pid, status, 0);
  } while (got < 0 && errno == EINTR);
  std::lock_guard lock(owned_mutex);
  owned.erase(pid);
  return got;
}

}  // namespace ruvovi
