#include "platform/session_kill.hpp"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/process_stat.hpp"

namespace ruvovi {

std::vector<pid_t> session_members(pid_t session) {
  std::vector<pid_t> members;
  for (const auto& [pid, stat] : live_processes()) {
    if (stat.session == session) members.push_back(pid);
  }
  return members;
}

std::set<pid_t> descendant_groups(pid_t root) {
  std::multimap<pid_t, pid_t> children;
  const auto processes = live_processes();
  for (const auto& [pid, stat] : processes) children.emplace(stat.parent, pid);
  std::set<pid_t> groups;
  std::vector<pid_t> pending{root};
  while (!pending.empty()) {
    const pid_t parent = pending.back();
    pending.pop_back();
    auto [first, last] = children.equal_range(parent);
    for (auto child = first; child != last; ++child) {
      groups.insert(processes.at(child->second).group);
      pending.push_back(child->second);
    }
  }
  groups.erase(root);
  groups.erase(getpgrp());  // never the caller's own group
  return groups;
}

void kill_session(pid_t session) {
  if (session <= 0) return;
  for (auto members = session_members(session); !members.empty();
       members = session_members(session)) {
    for (pid_t pid : members) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));  // lets the killed ones exit
  }
}

}  // namespace ruvovi
