#pragma once
// One running instance per user: the first launch holds a lock file and listens on
// a UNIX socket in the user's private runtime folder; a later launch hands its
// arguments and working folder over that socket and ends.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "platform/unique_fd.hpp"

namespace ruvovi {

struct SecondLaunch {
  std::vector<std::string> args;
  std::string cwd;
};

// This process's arguments (after the program) and working folder.
SecondLaunch this_launch();

// Hand-over messages larger than this are refused; a launch whose arguments would
// make one hands over its working folder without them.
inline constexpr std::size_t kHandOverLimit = 64 * 1024;
// How long a connection has to deliver its whole message.
inline constexpr int kHandOverMilliseconds = 2000;

class InstanceListener {
 public:
  InstanceListener(UniqueFd lock, UniqueFd socket)
      : lock_(std::move(lock)), socket_(std::move(socket)) {}
  int fd() const { return socket_.get(); }
  // The next waiting connection (non-blocking; an empty descriptor when none waits).
  UniqueFd accept_connection() const;

 private:
  UniqueFd lock_;  // held for the life of the first instance
  UniqueFd socket_;
};

struct HandedOver {};

// Becomes the first instance, or hands `launch` to the running one.
Result<std::variant<InstanceListener, HandedOver>> claim_single_instance(
    const std::filesystem::path& folder, const SecondLaunch& launch);

// One hand-over read from an accepted (non-blocking) connection as its bytes
// arrive, so that the main loop serves every connection without a thread.
class PendingHandOver {
 public:
  explicit PendingHandOver(UniqueFd connection);
  int fd() const { return connection_.get(); }
  // Reads what is waiting. Nothing while the message is incomplete; then the
  // launch, acknowledged to the peer, or why it was refused (the peer is another
  // user, the message is malformed or too large).
  std::optional<Result<SecondLaunch>> read_waiting();

 private:
  UniqueFd connection_;
  bool same_user_ = false;
  std::string text_;
};

}  // namespace ruvovi
