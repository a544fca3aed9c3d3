#pragma once
// The end of an engine's standard error, kept so that failure texts can end with
// what the engine said last.
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

namespace ruvovi::engine {

inline constexpr std::size_t kStderrTailBytes = 16384;

class StderrTail {
 public:
  // Appends; keeps at most the last 16,384 bytes, cut at a character boundary.
  void append(std::string_view text);
  std::string text() const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// The last 8 meaningful lines of an engine's standard error, joined with "\n".
std::string last_stderr_lines(std::string_view text);

// For requests still waiting when the engine's output ended.
std::string engine_disconnected_error(std::string_view tail);

// For a request whose line could not be written.
std::string agent_connection_error(int write_errno, std::string_view tail);

}  // namespace ruvovi::engine
