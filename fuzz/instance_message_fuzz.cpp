// A second launch's hand-over of any bytes, arriving in pieces the input chooses on
// a connection of the same user: the launch, or a refusal.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "shell/single_instance.hpp"

using namespace ruvovi;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte is the size of each piece sent.
  const std::size_t piece = std::size_t(data[0]) * 64 + 1;
  ++data;
  --size;
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, ends) != 0) std::abort();
  UniqueFd peer(ends[1]);
  PendingHandOver hand_over{UniqueFd(ends[0])};

  std::optional<Result<SecondLaunch>> outcome;
  std::size_t sent = 0;
  while (!outcome) {
    if (sent < size) {
      const std::size_t count = std::min(piece, size - sent);
      const ssize_t wrote = ::send(peer.get(), data + sent, count, MSG_NOSIGNAL);
      if (wrote > 0) sent += static_cast<std::size_t>(wrote);
    } else if (peer) {
      peer.reset();  // the launch has said everything
    }
    outcome = hand_over.read_waiting();
  }
  if (*outcome && outcome->value().cwd.size() > kHandOverLimit) __builtin_trap();
  return 0;
}
