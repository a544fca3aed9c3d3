#include "platform/session_kill.hpp"

#include <signal.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace ruvovi {
namespace {

struct ProcessStat {
  char state = '?';
  pid_t session = 0;
};

// /proc/<pid>/stat: "pid (comm) state ppid pgrp session ...". The name may hold
// spaces and parentheses, so the fields are read after its last ")".
std::optional<ProcessStat> read_stat(const std::filesystem::path& folder) {
  std::ifstream file(folder / "stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  ProcessStat stat;
  pid_t parent = 0, group = 0;
  if (!(fields >> stat.state >> parent >> group >> stat.session)) return std::nullopt;
  return stat;
}

std::optional<pid_t> pid_of(const std::string& name) {
  pid_t pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

std::vector<pid_t> session_members(pid_t session) {
  std::vector<pid_t> members;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    auto pid = pid_of(entry.path().filename().string());
    if (!pid) continue;
    auto stat = read_stat(entry.path());
    if (stat && stat->session == session && stat->state != 'Z' && stat->state != 'X') {
      members.push_back(*pid);
    }
  }
  return members;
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
