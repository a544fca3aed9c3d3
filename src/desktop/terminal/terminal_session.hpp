#pragma once
// One open terminal: the shell's process id (it leads the shell's session) and the
// master it shares with its reader. Releasing the session lets the master go.
#include <sys/types.h>

#include <memory>

#include "desktop/terminal/shared_master.hpp"

namespace ruvovi::terminal {

class TerminalSession {
 public:
  TerminalSession(pid_t shell_pid, std::shared_ptr<SharedMaster> master)
      : shell_pid_(shell_pid), master_(std::move(master)) {}
  TerminalSession(TerminalSession&&) = default;
  TerminalSession& operator=(TerminalSession&&) = default;
  ~TerminalSession() {
    if (master_) master_->release();
  }

  pid_t shell_pid() const { return shell_pid_; }
  const std::shared_ptr<SharedMaster>& master() const { return master_; }

 private:
  pid_t shell_pid_;
  std::shared_ptr<SharedMaster> master_;
};

}  // namespace ruvovi::terminal
