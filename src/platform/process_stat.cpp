#include "platform/process_stat.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <sstream>
#include <string>

#include "platform/unique_fd.hpp"

namespace ruvovi {
namespace {

// The whole file, or nullopt on any failure: a process that is reaped between the
// open and the read makes the read fail with ESRCH.
std::optional<std::string> read_whole(const std::filesystem::path& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::string text;
  char buffer[1024];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) return text;
    if (n < 0 && errno != EINTR) return std::nullopt;
    if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
  }
}

std::optional<pid_t> pid_of(const std::string& name) {
  pid_t pid = 0;
  auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

bool is_live(const ProcessStat& stat) { return stat.state != 'Z' && stat.state != 'X'; }

}  // namespace

// "pid (comm) state ppid pgrp session ...". The name may hold spaces and
// parentheses, so the fields are read after its last ")".
std::optional<ProcessStat> read_process_stat(const std::filesystem::path& folder) {
  const auto text = read_whole(folder / "stat");
  if (!text) return std::nullopt;
  const auto close = text->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text->substr(close + 1));
  ProcessStat stat;
  if (!(fields >> stat.state >> stat.parent >> stat.group >> stat.session)) return std::nullopt;
  // tty_nr, tpgid, flags, minflt, cminflt, majflt, cmajflt, utime, stime, cutime,
  // cstime, priority, nice, num_threads, itrealvalue, then starttime.
  std::string skipped;
  for (int field = 0; field < 15; ++field) fields >> skipped;
  fields >> stat.start_time;
  return stat;
}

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

bool environment_has(pid_t pid, std::string_view entry) {
  const auto environment =
      read_whole(std::filesystem::path("/proc") / std::to_string(pid) / "environ");
  if (!environment) return false;
  std::string_view rest = *environment;
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    if (rest.substr(0, end) == entry) return true;
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace ruvovi
