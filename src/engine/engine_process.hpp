#pragma once
// One running engine child: its pipes, its pending requests and the end of its
// standard error. Discarding it kills the child's process group.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "engine/engine_readers.hpp"
#include "engine/open_sessions.hpp"
#include "engine/pending_requests.hpp"
#include "engine/stderr_tail.hpp"
#include "platform/child_process.hpp"

namespace ruvovi::engine {

struct EngineLaunch {
  std::filesystem::path node;
  std::filesystem::path script;
  std::filesystem::path working_dir;
  Environment environment;
};

// A failed write: the errno value says why.
struct WriteError {
  int error_number;
};

// The variable the engine sets in the environment of all it starts, to its pid and
// start time ("<pid>:<start>"): once the engine's output ends, whatever still carries
// its mark is killed, and the sessions it was running are told ended.
inline constexpr const char* kEngineMarkVariable = "RUVOVI_ENGINE_MARK";

class EngineProcess {
 public:
  // Starts the child in its own process group and its two reader threads.
  static Result<std::unique_ptr<EngineProcess>> start(const EngineLaunch& launch, EventSink emit);

  EngineProcess(std::shared_ptr<ChildProcess> child, UniqueFd stdin_pipe);
  EngineProcess(const EngineProcess&) = delete;
  // Kills the group, then checks every 20 ms for up to 400 ms; a child not seen to
  // exit by then is still reaped in the background.
  ~EngineProcess();

  // Not exited yet (a reaped child is never signalled again).
  bool is_running();
  // Up to 500 ms for the child to exit, then 40 ms for its standard error to be read.
  void wait_exit();
  std::expected<void, WriteError> write_line(std::string_view line);

  pid_t pid() const { return child_->pid(); }
  // The child, for killing it without this record's owner (a stop that must not wait).
  const std::shared_ptr<ChildProcess>& child() const { return child_; }
  const std::shared_ptr<PendingRequests>& pending() const { return pending_; }
  const std::shared_ptr<OpenSessions>& sessions() const { return sessions_; }
  std::string stderr_text() const { return stderr_tail_->text(); }

 private:
  std::shared_ptr<PendingRequests> pending_ = std::make_shared<PendingRequests>();
  std::shared_ptr<StderrTail> stderr_tail_ = std::make_shared<StderrTail>();
  std::shared_ptr<OpenSessions> sessions_ = std::make_shared<OpenSessions>();
  std::mutex stdin_mutex_;
  UniqueFd stdin_;
  std::shared_ptr<ChildProcess> child_;
};

}  // namespace ruvovi::engine
