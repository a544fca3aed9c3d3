#pragma once
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string_view>

namespace ruvovi {

struct ProcessStat {
  char state = '?';
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
  // Clock ticks after boot: tells the process from a later one given the same pid.
  unsigned long long start_time = 0;
};

// The fields of a /proc/<pid> folder's "stat" file; nullopt when it cannot be read
// (the process ended meanwhile) or does not parse.
std::optional<ProcessStat> read_process_stat(const std::filesystem::path& folder);

// The processes in /proc that have not exited, with their fields.
std::map<pid_t, ProcessStat> live_processes();

// Whether a process's environment holds `entry` ("NAME=value"); false when it
// cannot be read (another user's process, or one that ended).
bool environment_has(pid_t pid, std::string_view entry);

}  // namespace ruvovi
