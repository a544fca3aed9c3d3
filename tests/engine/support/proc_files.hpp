#pragma once
// What /proc tells about processes: which live ones carry a marker in their
// environment, which files a process holds open, and what this process holds.
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ruvovi::testing {

inline std::string read_proc_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// Gone, or a zombie (a killed grandchild is reparented and reaped by init; a reaped
// one of ours is gone).
inline bool process_ended(pid_t pid) {
  const std::string stat = read_proc_file("/proc/" + std::to_string(pid) + "/stat");
  return stat.empty() || stat.find(") Z") != std::string::npos;
}

// process_ended, given up to ten seconds.
inline bool eventually_ended(pid_t pid) {
  for (int i = 0; i < 500 && !process_ended(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return process_ended(pid);
}

// Live (not zombie) processes whose environment holds the entry `name=value`.
inline std::vector<pid_t> processes_with_variable(const std::string& name,
                                                  const std::string& value) {
  const std::string entry = name + "=" + value;
  std::vector<pid_t> found;
  std::error_code ignored;
  for (const auto& each : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string pid_text = each.path().filename();
    if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string environ = read_proc_file(each.path() / "environ");
    std::size_t start = 0;
    bool marked = false;
    while (start < environ.size() && !marked) {
      std::size_t end = environ.find('\0', start);
      if (end == std::string::npos) end = environ.size();
      marked = environ.compare(start, end - start, entry) == 0;
      start = end + 1;
    }
    if (marked && !process_ended(std::stoi(pid_text))) found.push_back(std::stoi(pid_text));
  }
  return found;
}

// The targets of a process's open descriptors, by descriptor number.
inline std::vector<std::pair<int, std::string>> open_descriptors(pid_t pid) {
  std::vector<std::pair<int, std::string>> open;
  std::error_code ignored;
  const auto folder = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
  for (const auto& each : std::filesystem::directory_iterator(folder, ignored)) {
    auto target = std::filesystem::read_symlink(each.path(), ignored);
    open.emplace_back(std::stoi(each.path().filename()), target.string());
  }
  std::sort(open.begin(), open.end());
  return open;
}

// VmRSS of this process, in KiB.
inline long resident_kib() {
  std::istringstream status(read_proc_file("/proc/self/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return -1;
}

inline std::size_t entries_in(const std::filesystem::path& folder) {
  std::error_code ignored;
  auto it = std::filesystem::directory_iterator(folder, ignored);
  return static_cast<std::size_t>(std::distance(it, std::filesystem::directory_iterator()));
}

// What this process holds.
struct ProcessUsage {
  std::size_t descriptors = 0;
  std::size_t threads = 0;
  std::uint64_t resident_kib = 0;
};

inline ProcessUsage read_process_usage() {
  return {entries_in("/proc/self/fd"), entries_in("/proc/self/task"),
          static_cast<std::uint64_t>(std::max(resident_kib(), 0L))};
}

inline std::string describe(const ProcessUsage& usage) {
  return std::to_string(usage.descriptors) + " descriptors, " + std::to_string(usage.threads) +
         " threads, " + std::to_string(usage.resident_kib) + " KiB resident";
}

}  // namespace ruvovi::testing
