#include "engine/stderr_tail.hpp"

#include <cerrno>
#include <deque>
#include <ranges>

#include "core/text.hpp"
#include "platform/os_error.hpp"

namespace ruvovi::engine {
namespace {

constexpr std::size_t kErrorLines = 8;
constexpr std::string_view kDisconnected = "Connessione agli agenti interrotta";

bool is_continuation_byte(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Stack frames, the source excerpt with its caret and the version banner say
// nothing about what went wrong.
bool is_meaningful(std::string_view line) {
  return !line.empty() && !line.starts_with("at ") && !line.starts_with("Node.js v") &&
         !line.starts_with("throw ") && line.find("node:internal") == std::string_view::npos &&
         line != "^";
}

std::string with_lines(std::string_view head, std::string_view tail) {
  std::string lines = last_stderr_lines(tail);
  if (lines.empty()) return std::string(head);
  return std::string(head) + "\n" + lines;
}

}  // namespace

void StderrTail::append(std::string_view text) {
  std::lock_guard lock(mutex_);
  text_ += text;
  if (text_.size() <= kStderrTailBytes) return;
  std::size_t cut = text_.size() - kStderrTailBytes;
  while (cut < text_.size() && is_continuation_byte(text_[cut])) ++cut;
  text_.erase(0, cut);
}

std::string StderrTail::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

std::string last_stderr_lines(std::string_view text) {
  std::deque<std::string_view> kept;
  for (auto part : std::views::split(text, '\n')) {
    std::string_view line(part.begin(), part.end());
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim_unicode(line);
    if (!is_meaningful(line)) continue;
    kept.push_back(line);
    if (kept.size() > kErrorLines) kept.pop_front();
  }
  std::string joined;
  for (auto line : kept) {
    if (!joined.empty()) joined += '\n';
    joined += line;
  }
  return joined;
}

std::string engine_disconnected_error(std::string_view tail) {
  return with_lines(kDisconnected, tail);
}

std::string agent_connection_error(int write_errno, std::string_view tail) {
  if (!last_stderr_lines(tail).empty())
    return with_lines("Il motore degli agenti si è chiuso.", tail);
  if (write_errno == EPIPE) return std::string(kDisconnected);
  return "Impossibile parlare con gli agenti: " + os_error_text(write_errno);
}

}  // namespace ruvovi::engine
