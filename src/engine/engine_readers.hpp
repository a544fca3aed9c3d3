#pragma once
// The two reader threads of an engine. They end on their own when their pipe ends.
#include <functional>
#include <memory>
#include <string_view>

#include "core/shell.hpp"
#include "engine/pending_requests.hpp"
#include "engine/stderr_tail.hpp"
#include "platform/page_budget.hpp"
#include "platform/unique_fd.hpp"

namespace ruvovi::engine {

// Bytes of events at most on their way to the page from one engine.
inline constexpr std::size_t kPageBudgetBytes = 4 * 1024 * 1024;
// What one read of a pipe takes at most.
inline constexpr std::size_t kReadBytes = 64 * 1024;
// A longer line of the engine's is dropped, with a note on standard error.
inline constexpr std::size_t kLineLimit = 8 * 1024 * 1024;

// Passes an event's payload (a JSON text) to the interface with its hold; any thread.
using EventSink = std::function<void(std::string payload_json, PageHold hold)>;

// Completes pending requests from "response" lines and passes "event" payloads on,
// reading on only while `budget` is not spent (so it is passed by one read's events
// at most); when the output ends, fails every request still pending.
void read_engine_stdout(UniqueFd pipe, std::shared_ptr<PendingRequests> pending,
                        std::shared_ptr<StderrTail> tail, std::shared_ptr<PageBudget> budget,
                        EventSink emit);

// Echoes standard error unchanged and keeps its end in the tail.
void read_engine_stderr(UniqueFd pipe, std::shared_ptr<StderrTail> tail);

// Calls `on_line` with each line read (its "\n" included; the last may lack it)
// until the pipe ends or fails. A line longer than `limit` is skipped to its end
// and `on_dropped` gets its length. `after_read` runs once the lines each read ended
// have been handled.
void read_lines(int fd, const std::function<void(std::string_view line)>& on_line,
                std::size_t limit = kLineLimit,
                const std::function<void(std::size_t length)>& on_dropped = {},
                const std::function<void()>& after_read = {});

}  // namespace ruvovi::engine
