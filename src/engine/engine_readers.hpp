#pragma once
// The two reader threads of an engine. They end on their own when their pipe ends.
#include <functional>
#include <memory>
#include <string_view>

#include "engine/pending_requests.hpp"
#include "engine/stderr_tail.hpp"
#include "platform/unique_fd.hpp"

namespace ruvovi::engine {

// Passes an event's payload (a JSON text) to the interface; any thread.
using EventSink = std::function<void(std::string payload_json)>;

// Completes pending requests from "response" lines and passes "event" payloads on;
// when the output ends, fails every request still pending.
void read_engine_stdout(UniqueFd pipe, std::shared_ptr<PendingRequests> pending,
                        std::shared_ptr<StderrTail> tail, EventSink emit);

// Echoes standard error unchanged and keeps its end in the tail.
void read_engine_stderr(UniqueFd pipe, std::shared_ptr<StderrTail> tail);

// Calls `on_line` with each line read (its "\n" included; the last may lack it)
// until the pipe ends or fails.
void read_lines(int fd, const std::function<void(std::string_view line)>& on_line);

}  // namespace ruvovi::engine
