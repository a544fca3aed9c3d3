#include "desktop/terminal/shared_master.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"

namespace ruvovi::terminal {

Result<std::shared_ptr<SharedMaster>> SharedMaster::make(UniqueFd master) {
  const int flags = fcntl(master.get(), F_GETFL);
  if (flags < 0 || fcntl(master.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
    return fail(os_error_text(errno));
  }
  RUVOVI_TRY(wake, EventSignal::make());
  return std::make_shared<SharedMaster>(std::move(master), std::move(wake));
}

Result<void> SharedMaster::queue_input(std::string_view bytes) {
  {
    std::lock_guard lock(mutex_);
    if (write_error_) return fail(*std::exchange(write_error_, std::nullopt));
    if (input_.size() - written_ + bytes.size() > kInputQueueLimit) {
      return fail(os_error_text(EAGAIN));
    }
    input_.erase(0, written_);
    written_ = 0;
    input_.append(bytes);
  }
  wake_.raise();
  return {};
}

void SharedMaster::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  wake_.raise();
}

bool SharedMaster::released() const {
  std::lock_guard lock(mutex_);
  return released_;
}

bool SharedMaster::has_input() const {
  std::lock_guard lock(mutex_);
  return written_ < input_.size();
}

void SharedMaster::write_input() {
  std::lock_guard lock(mutex_);
  while (written_ < input_.size()) {
    ssize_t sent = ::write(master_.get(), input_.data() + written_, input_.size() - written_);
    if (sent > 0) {
      written_ += static_cast<std::size_t>(sent);
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else {
      if (sent < 0 && errno != EAGAIN) {
        write_error_ = os_error_text(errno);
        input_.clear();
        written_ = 0;
      }
      return;
    }
  }
  input_.clear();
  written_ = 0;
}

}  // namespace ruvovi::terminal
