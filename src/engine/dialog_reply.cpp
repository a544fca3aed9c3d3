#include "engine/dialog_reply.hpp"

#include <memory>

#include "core/oneshot.hpp"

namespace ruvovi::engine {
namespace {

using PickChannel = Oneshot<std::optional<std::filesystem::path>>;

// Answers nothing when dropped before a choice arrived.
class PickReply {
 public:
  explicit PickReply(std::shared_ptr<PickChannel> channel) : channel_(std::move(channel)) {}
  PickReply(PickReply&&) noexcept = default;
  ~PickReply() {
    if (channel_) channel_->set(std::nullopt);
  }
  void operator()(std::optional<std::filesystem::path> choice) {
    if (auto channel = std::exchange(channel_, nullptr)) channel->set(std::move(choice));
  }

 private:
  std::shared_ptr<PickChannel> channel_;
};

}  // namespace

asio::awaitable<std::optional<std::filesystem::path>> wait_dialog_reply(
    std::function<void(PickDone done)> open) {
  auto channel = PickChannel::make();
  open(PickDone(PickReply(channel)));
  co_return co_await channel->wait();
}

}  // namespace ruvovi::engine
