#pragma once
// The application's processes as /proc shows them: its web process and engine, and
// their resident memory now, at its peak and in proportion.
#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace ruvovi::bench {

inline std::string proc_file_text(const std::filesystem::path& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// A "<field>: <n> kB" line of /proc/<pid>/<file> in MB; 0 when the process is gone.
inline double proc_field_mb(pid_t pid, const char* file, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::stod(line.substr(field.size() + 1)) / 1024.0;
  }
  return 0;
}

inline double resident_mb(pid_t pid) { return proc_field_mb(pid, "status", "VmRSS"); }
inline double peak_resident_mb(pid_t pid) { return proc_field_mb(pid, "status", "VmHWM"); }
// Resident memory with each shared page divided among the processes that map it.
inline double proportional_mb(pid_t pid) { return proc_field_mb(pid, "smaps_rollup", "Pss"); }

// Starts the peak again from the memory resident now.
inline void reset_peak_resident(pid_t pid) {
  std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5";
}

// `parent`'s child whose command name starts with `name` (the kernel keeps 15
// characters of it), 0 when there is none.
inline pid_t child_named(pid_t parent, std::string_view name) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = entry.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = proc_file_text(entry.path() / "stat");
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    if (!std::string_view(stat).substr(open + 1, close - open - 1).starts_with(name)) continue;
    char state;
    pid_t ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == parent)
      return std::stoi(pid);
  }
  return 0;
}

inline pid_t web_process_of(pid_t app) { return child_named(app, "WebKitWebProces"); }
inline pid_t engine_of(pid_t app) { return child_named(app, "node"); }

}  // namespace ruvovi::bench
