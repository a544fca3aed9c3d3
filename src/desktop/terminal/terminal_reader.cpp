#include "desktop/terminal/terminal_reader.hpp"

#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "desktop/terminal/decode_utf8_chunk.hpp"
#include "desktop/terminal/terminal_events.hpp"

namespace ruvovi::terminal {
namespace {

constexpr std::size_t kReadSize = 8192;
// More than a pty buffers, so a job that keeps writing cannot hold a released
// session open.
constexpr std::size_t kReadOutLimit = 1024 * 1024;

enum class ReadOutcome { Text, Nothing, Ended };

class Reader {
 public:
  Reader(std::shared_ptr<SharedMaster> master, std::shared_ptr<PageBudget> budget, std::string id,
         Shell& shell)
      : master_(std::move(master)), budget_(std::move(budget)), id_(std::move(id)), shell_(shell) {}

  void run() {
    for (;;) {
      const bool can_read = budget_->available();
      const short master_events =
          static_cast<short>((can_read ? POLLIN : 0) | (master_->has_input() ? POLLOUT : 0));
      // Left out while it has nothing to do, so a hang-up cannot spin the loop.
      std::array<pollfd, 3> waits{{
          {master_events ? master_->fd() : -1, master_events, 0},
          {master_->wake_fd(), POLLIN, 0},
          {budget_->returned_fd(), POLLIN, 0},
      }};
      if (poll(waits.data(), waits.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (waits[1].revents & POLLIN) {
        master_->clear_wake();
        if (master_->released()) return read_out();
      }
      if (waits[2].revents & POLLIN) budget_->clear_returned();
      if (waits[0].revents & POLLOUT) master_->write_input();
      if (can_read && (waits[0].revents & (POLLIN | POLLHUP | POLLERR)) &&
          read_once() == ReadOutcome::Ended) {
        return;
      }
    }
  }

 private:
  void read_out() {
    std::size_t total = 0;
    while (total < kReadOutLimit) {
      auto outcome = read_once(&total);
      if (outcome != ReadOutcome::Text) return;
    }
  }

  ReadOutcome read_once(std::size_t* total = nullptr) {
    ssize_t got;
    do {
      got = ::read(master_->fd(), buffer_.data(), buffer_.size());
    } while (got < 0 && errno == EINTR);
    if (got < 0 && errno == EAGAIN) return ReadOutcome::Nothing;
    if (got <= 0) return ReadOutcome::Ended;  // bytes still held back are dropped
    if (total) *total += static_cast<std::size_t>(got);
    std::string text = decode_utf8_chunk(carry_, std::string_view(buffer_.data(), got));
    if (text.empty()) return ReadOutcome::Text;
    emit_terminal_data(shell_, id_, text, *budget_);
    return ReadOutcome::Text;
  }

  std::shared_ptr<SharedMaster> master_;
  std::shared_ptr<PageBudget> budget_;
  std::string id_;
  Shell& shell_;
  std::array<char, kReadSize> buffer_;
  std::string carry_;
};

}  // namespace

void run_terminal_reader(std::shared_ptr<SharedMaster> master, std::shared_ptr<PageBudget> budget,
                         std::string id, Shell& shell) {
  auto reader =
      std::make_unique<Reader>(std::move(master), std::move(budget), std::move(id), shell);
  reader->run();
}

}  // namespace ruvovi::terminal
