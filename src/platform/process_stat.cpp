#include "platform/process_stat.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
  return stat;
}

}  // namespace ruvovi
