#include "engine/engine_readers.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/text.hpp"
#include "engine/engine_message.hpp"
#include "engine/stderr_echo.hpp"

namespace ruvovi::engine {
namespace {

// A line buffer larger than this is given back once its line is handled, so one
// long line does not keep its memory for the engine's life.
constexpr std::size_t kKeptLineCapacity = 64 * 1024;

}  // namespace

void read_lines(int fd, const std::function<void(std::string_view line)>& on_line,
                std::size_t limit, const std::function<void(std::size_t length)>& on_dropped,
                const std::function<void()>& after_read) {
  std::vector<char> buffer(kReadBytes);
  std::string partial;
  std::size_t dropping = 0;  // bytes of an overlong line skipped so far
  const auto end_line = [&](std::string_view rest) {
    const std::size_t length = dropping + partial.size() + rest.size();
    if (length > limit) {
      if (on_dropped) on_dropped(length);
    } else if (partial.empty()) {
      on_line(rest);
    } else {
      partial.append(rest);
      on_line(partial);
    }
    dropping = 0;
    partial.clear();
    if (partial.capacity() > kKeptLineCapacity) std::string().swap(partial);
  };
  while (true) {
    ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
    for (auto newline = chunk.find('\n'); newline != std::string_view::npos;
         newline = chunk.find('\n')) {
      end_line(chunk.substr(0, newline + 1));
      chunk.remove_prefix(newline + 1);
    }
    if (dropping == 0 && partial.size() + chunk.size() <= limit) {
      partial.append(chunk);
    } else {
      dropping += partial.size() + chunk.size();
      partial.clear();
    }
    if (after_read) after_read();
  }
  if (!partial.empty() || dropping > 0) end_line({});
}

void read_engine_stdout(UniqueFd pipe, std::shared_ptr<PendingRequests> pending,
                        std::shared_ptr<StderrTail> tail, std::shared_ptr<PageBudget> budget,
                        EventSink emit) {
  // The events of one read go on together under one hold on all their bytes, so a
  // flood costs a hold, and its return, per read rather than per event.
  std::vector<std::string> events;
  std::size_t event_bytes = 0;
  const auto pass_events = [&] {
    if (events.empty()) return;
    const PageHold hold = budget->take(event_bytes);
    for (std::string& payload : events) emit(std::move(payload), hold);
    events.clear();
    event_bytes = 0;
  };
  // A line that is not valid UTF-8 does not parse and is skipped like any junk line.
  const auto on_line = [&](std::string_view line) {
    auto message = parse_engine_line(line);
    if (auto* event = std::get_if<EngineEvent>(&message)) {
      event_bytes += event->payload_json.size();
      events.push_back(std::move(event->payload_json));
    } else if (auto* reply = std::get_if<EngineReply>(&message)) {
      pass_events();  // in the order the engine wrote them, and without waiting
      pending->complete(reply->id, std::move(reply->outcome));
    }
  };
  const auto after_read = [&] {
    pass_events();
    budget->wait_available();
  };
  const auto on_dropped = [](std::size_t length) {
    std::fprintf(stderr, "ruvovi: dropped a line of the agent engine's output of %zu bytes\n",
                 length);
  };
  read_lines(pipe.get(), on_line, kLineLimit, on_dropped, after_read);
  pass_events();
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
