#pragma once
// The pty master that a session and its reader share; whichever lets go last closes
// it. The session queues input here and the reader writes it out when the master
// takes input, so a shell that does not read never holds up the caller. The eventfd
// wakes the reader for new input and when the session is released.
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/event_signal.hpp"
#include "platform/unique_fd.hpp"

namespace ruvovi::terminal {

// At most this much input waits for a shell that does not read.
inline constexpr std::size_t kInputQueueLimit = 1024 * 1024;

class SharedMaster {
 public:
  // Makes the master non-blocking; fails with the system's text.
  static Result<std::shared_ptr<SharedMaster>> make(UniqueFd master);
  SharedMaster(UniqueFd master, EventSignal wake)
      : master_(std::move(master)), wake_(std::move(wake)) {}

  int fd() const { return master_.get(); }
  int wake_fd() const { return wake_.fd(); }

  // Session side. Queues the bytes in order, or rejects with the error kept from an
  // earlier write, or with EAGAIN's text when the queue would pass its limit.
  Result<void> queue_input(std::string_view bytes);
  // The session lets go: the reader reads out what the master holds and ends.
  void release();

  // Reader side.
  bool released() const;
  bool has_input() const;
  // Writes as much queued input as the master takes now; an error is kept.
  void write_input();
  void clear_wake() const { wake_.clear(); }

 private:
  UniqueFd master_;
  EventSignal wake_;
  mutable std::mutex mutex_;
  std::string input_;
  std::size_t written_ = 0;  // of input_, already taken by the master
  std::optional<std::string> write_error_;
  bool released_ = false;
};

}  // namespace ruvovi::terminal
