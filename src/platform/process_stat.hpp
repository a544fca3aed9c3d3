#pragma once
#include <sys/types.h>

#include <filesystem>
#include <optional>

namespace ruvovi {

struct ProcessStat {
  char state = '?';
  pid_t parent = 0;
  pid_t group = 0;
  pid_t session = 0;
};

// The fields of a /proc/<pid> folder's "stat" file; nullopt when it cannot be read
// (the process ended meanwhile) or does not parse.
std::optional<ProcessStat> read_process_stat(const std::filesystem::path& folder);

}  // namespace ruvovi
