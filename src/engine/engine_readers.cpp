#include "engine/engine_readers.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "core/text.hpp"
#include "engine/engine_message.hpp"
#include "engine/stderr_echo.hpp"

namespace ruvovi::engine {
namespace {

// A line buffer larger than this is given back once its line is handled, so one
// long line does not keep its memory for the engine's life.
constexpr std::size_t kKeptLineCapacity = 64 * 1024;

}  // namespace

void read_lines(int fd, const std::function<void(std::string_view line)>& on_line) {
  char buffer[8192];
  std::string partial;
  while (true) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(got));
    for (auto newline = chunk.find('\n'); newline != std::string_view::npos;
         newline = chunk.find('\n')) {
      if (partial.empty()) {
        on_line(chunk.substr(0, newline + 1));
      } else {
        partial.append(chunk.substr(0, newline + 1));
        on_line(partial);
        partial.clear();
        if (partial.capacity() > kKeptLineCapacity) std::string().swap(partial);
      }
      chunk.remove_prefix(newline + 1);
    }
    partial.append(chunk);
  }
  if (!partial.empty()) on_line(partial);
}

void read_engine_stdout(UniqueFd pipe, std::shared_ptr<PendingRequests> pending,
                        std::shared_ptr<StderrTail> tail, EventSink emit) {
  // A line that is not valid UTF-8 does not parse and is skipped like any junk line.
  read_lines(pipe.get(), [&](std::string_view line) {
    auto message = parse_engine_line(line);
    if (auto* event = std::get_if<EngineEvent>(&message)) {
      emit(event->payload.dump(-1, ' ', false, Json::error_handler_t::replace));
    } else if (auto* reply = std::get_if<EngineReply>(&message)) {
      pending->complete(reply->id, std::move(reply->outcome));
    }
  });
  // Let the standard-error reader store the engine's last words first.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  pending->fail_all(engine_disconnected_error(tail->text()));
}

void read_engine_stderr(UniqueFd pipe, std::shared_ptr<StderrTail> tail) {
  read_lines(pipe.get(), [&](std::string_view line) {
    echo_engine_stderr(std::string(line));
    tail->append(to_valid_utf8(line));
  });
}

}  // namespace ruvovi::engine
