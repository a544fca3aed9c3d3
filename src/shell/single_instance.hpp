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

// Hand-over messages larger than this are refused.
inline constexpr std::size_t kHandOverLimit = 64 * 1024;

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

// Reads one hand-over from an accepted connection and acknowledges it. Nothing when
// the peer is another user, the message is malformed or too large, or it does not
// arrive within two seconds.
std::optional<SecondLaunch> read_hand_over(UniqueFd connection);

}  // namespace ruvovi
