#include "calls/gathering_wait.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "calls/native_peer.hpp"
#include "core/oneshot.hpp"
#include "core/runtime.hpp"

namespace ruvovi::calls {
namespace {

using Wake = Oneshot<bool>;

// The wake of the current interval, which the gathering-complete callback also sets.
struct WakeSlot {
  std::mutex mutex;
  std::shared_ptr<Wake> current;

  void arm(std::shared_ptr<Wake> wake) {
    std::lock_guard lock(mutex);
    current = std::move(wake);
  }
  void fire() {
    std::lock_guard lock(mutex);
    if (current) current->set(true);
  }
};

asio::awaitable<void> wake_after(std::shared_ptr<Wake> wake,
                                 std::chrono::steady_clock::duration interval) {
  co_await Runtime::sleep(interval);
  wake->set(false);
}

bool gathering_complete(NativePeer& peer) {
  return peer.connection->ice_gathering_state() == rtc::IceGatheringState::Complete;
}

}  // namespace

asio::awaitable<Result<void>> wait_for_gathering(NativePeer& peer) {
  const auto started = std::chrono::steady_clock::now();
  auto slot = std::make_shared<WakeSlot>();
  peer.connection->set_on_gathering_complete([slot] { slot->fire(); });
  Result<void> outcome;
  const auto executor = co_await asio::this_coro::executor;
  while (!gathering_complete(peer)) {
    if (peer.closed->load()) {
      outcome = fail("native-peer-closed");
      break;
    }
    if (std::chrono::steady_clock::now() - started >= kGatheringWait) break;
    auto wake = Wake::make();
    slot->arm(wake);
    asio::co_spawn(executor, wake_after(wake, kGatheringPoll), asio::detached);
    // Gathering that completed before the wake was armed is seen here.
    if (gathering_complete(peer)) break;
    co_await wake->wait();
  }
  peer.connection->set_on_gathering_complete(nullptr);
  co_return outcome;
}

}  // namespace ruvovi::calls
