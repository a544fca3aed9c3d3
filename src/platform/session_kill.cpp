#include "platform/session_kill.hpp"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/process_stat.hpp"

namespace ruvovi {
namespace {

std::optional<pid_t> pid_of(const std::string& name) {
  pid_t pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

bool is_live(const ProcessStat& stat) { return stat.state != 'Z' && stat.state != 'X'; }

std::map<pid_t, ProcessStat> live_processes() {
  std::map<pid_t, ProcessStat> processes;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    auto pid = pid_of(entry.path().filename().string());
    if (!pid) continue;
    auto stat = read_process_stat(entry.path());
    if (stat && is_live(*stat)) processes.emplace(*pid, *stat);
  }
  return processes;
}

}  // namespace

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
