#pragma once
// A POSIX pseudo-terminal: the master side stays with the application, the slave
// side is opened by path in the child (see SpawnOptions::terminal).
#include <cstdint>
#include <filesystem>

#include "core/result.hpp"
#include "platform/unique_fd.hpp"

namespace ruvovi {

struct PtySize {
  std::uint16_t rows = 0;
  std::uint16_t cols = 0;
};

struct Pty {
  UniqueFd master;  // close-on-exec, not the application's controlling terminal
  std::filesystem::path slave;
};

// A new pty of this size; the error is the system's text.
Result<Pty> open_pty(PtySize size);

Result<void> resize_pty(int master, PtySize size);

}  // namespace ruvovi
