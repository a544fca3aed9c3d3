#pragma once
// The one way this application starts programs: posix_spawn with an explicit
// environment, no descriptor above 2 passed on, SIGPIPE back to default in the child.
#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "platform/environment.hpp"
#include "platform/unique_fd.hpp"

namespace ruvovi {

struct StdioPipe {};
struct StdioNull {};
struct StdioInherit {};
struct StdioFd {
  int fd;  // used as is (e.g. a pty's slave side); stays owned by the caller
};
using Stdio = std::variant<StdioPipe, StdioNull, StdioInherit, StdioFd>;

enum class ProcessGroup {
  Inherit,     // the application's own group
  OwnGroup,    // a new process group led by the child, killed when the child ends
  NewSession,  // a new session (and group) led by the child, killed when the child ends
  Detached,    // a new session whose other processes live on when the child ends
};

struct SpawnOptions {
  std::filesystem::path program;  // a path; see find_program for names
  std::vector<std::string> args;  // after argv[0]
  Environment environment;
  std::optional<std::filesystem::path> working_dir;
  Stdio stdin_mode = StdioNull{};
  Stdio stdout_mode = StdioNull{};
  Stdio stderr_mode = StdioNull{};
  ProcessGroup group = ProcessGroup::Inherit;
  // Terminal mode: the child leads a new session and opens this pty slave as its
  // standard streams, which makes it the child's controlling terminal (the stdio
  // modes and `group` are then not used).
  std::optional<std::filesystem::path> terminal;
};

struct NormalExit {
  int code;
};
struct SignalExit {
  int signal;
};
struct ChildExit {
  std::variant<NormalExit, SignalExit> how;
  // A killed child's code is 128 + signal.
  int code() const;
  bool success() const { return code() == 0; }
};

class ChildProcess {
 public:
  ChildProcess(pid_t pid, UniqueFd in, UniqueFd out, UniqueFd err, ProcessGroup group);
  ChildProcess(ChildProcess&&) = delete;
  // An unreaped child is reaped in the background, never left a zombie.
  ~ChildProcess();

  pid_t pid() const { return pid_; }

  // Reaps the child if it has exited; the exit is kept once seen. Every reaping
  // first kills the group the child led (not a detached one), while its id
  // cannot be reused.
  std::optional<ChildExit> try_wait();
  // Blocks until the child exits, then reaps it.
  ChildExit wait();
  // Whether the child has exited, without reaping it.
  bool has_exited();
  // SIGKILL to the child (its whole group when it leads one); nothing once reaped.
  void kill();
  std::optional<ChildExit> exit_status() const;

  UniqueFd stdin_pipe;
  UniqueFd stdout_pipe;
  UniqueFd stderr_pipe;

 private:
  const pid_t pid_;
  const ProcessGroup group_;
  mutable std::mutex mutex_;  // reaping and signalling never race
  std::optional<ChildExit> exit_;
};

Result<std::unique_ptr<ChildProcess>> spawn_child(const SpawnOptions& options);

// Looks a program name up in a PATH text; empty and relative entries are skipped,
// so nothing from the current folder is ever run. A name holding "/" is taken as is.
std::optional<std::filesystem::path> find_program(const std::string& name,
                                                  const std::string& path_list);

// Starts a program in a session of its own with the null device for its streams;
// it is not waited for, only reaped. Fails with the system's text.
Result<void> start_detached(const std::filesystem::path& program, std::vector<std::string> args,
                            const Environment& environment);

// Hands an exited or running child to a background thread that reaps it, killing
// the group it led first when `end_group`.
void reap_in_background(pid_t pid, bool end_group = false);

}  // namespace ruvovi
