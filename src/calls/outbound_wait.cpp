#include "calls/outbound_wait.hpp"

#include <algorithm>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <mutex>
#include <optional>

#include "calls/native_peer.hpp"
#include "calls/rtc/sender_stats.hpp"
#include "calls/slot_senders.hpp"
#include "calls/stats_members.hpp"
#include "core/oneshot.hpp"
#include "core/runtime.hpp"

namespace ruvovi::calls {
namespace {

constexpr const char* kNothingSent = "Nessun pacchetto audio/video inviato alla chiamata";

// What one step of the wait ends with: a report, or none once its pause or the limit is over.
using Step = Oneshot<std::optional<Result<Json>>>;

// The limit ends the step under way and every later one.
struct Limit {
  std::mutex mutex;
  bool passed = false;
  std::shared_ptr<Step> current;

  std::shared_ptr<Step> next_step() {
    auto step = Step::make();
    std::lock_guard lock(mutex);
    if (passed) step->set(std::nullopt);
    current = step;
    return step;
  }
  void pass() {
    std::lock_guard lock(mutex);
    passed = true;
    if (current) current->set(std::nullopt);
  }
  bool has_passed() {
    std::lock_guard lock(mutex);
    return passed;
  }
};

asio::awaitable<void> after(std::chrono::steady_clock::duration wait, std::function<void()> fn) {
  co_await Runtime::sleep(wait);
  fn();
}

bool has_sent(const Json& report) {
  return std::any_of(report.begin(), report.end(), [](const Json& object) {
    return stats_text(object, "type") == "outbound-rtp" && stats_number(object, "bytesSent") != 0;
  });
}

SenderStatsRequest own_stats_of(std::shared_ptr<rtc::PeerConnection> connection) {
  return [connection](const rtc::RtpSender& sender, rtc::Completion<Json> done) {
    connection->get_stats([ssrcs = sender.own_ssrcs(), done](Result<Json> report) {
      if (!report) return done(std::move(report));
      done(rtc::sender_stats(*report, ssrcs));
    });
  };
}

}  // namespace

asio::awaitable<Result<void>> wait_until_sent(std::vector<std::shared_ptr<rtc::RtpSender>> pending,
                                              std::shared_ptr<std::atomic<bool>> closed,
                                              SenderStatsRequest request, OutboundLimits limits) {
  if (pending.empty()) co_return Result<void>{};
  const auto executor = co_await asio::this_coro::executor;
  auto limit = std::make_shared<Limit>();
  asio::co_spawn(executor, after(limits.limit, [limit] { limit->pass(); }), asio::detached);
  for (;;) {
    if (closed->load()) co_return fail("native-peer-closed");
    for (auto it = pending.begin(); it != pending.end();) {
      std::shared_ptr<Step> step = limit->next_step();
      request(**it, [step](Result<Json> report) { step->set(std::move(report)); });
      std::optional<Result<Json>> report = co_await step->wait();
      if (!report) co_return fail(kNothingSent);
      if (!*report) co_return fail(std::move(report->error()));
      it = has_sent(**report) ? pending.erase(it) : std::next(it);
    }
    if (pending.empty()) co_return Result<void>{};
    std::shared_ptr<Step> pause = limit->next_step();
    asio::co_spawn(executor, after(limits.pause, [pause] { pause->set(std::nullopt); }),
                   asio::detached);
    co_await pause->wait();
    if (limit->has_passed()) co_return fail(kNothingSent);
  }
}

asio::awaitable<Result<void>> native_peer_wait_outbound(NativeCalls& calls,
                                                        OutboundRequest request) {
  auto found = get_open_peer(calls, request.id);
  if (!found) co_return fail(std::move(found.error()));
  std::shared_ptr<NativePeer> peer = std::move(*found);
  auto guard = co_await peer->op_lock.lock();
  auto senders = [&] {
    std::lock_guard lock(peer->senders_mutex);
    return lookup_slot_senders(peer->senders, request.slots);
  }();
  if (!senders) co_return fail(std::move(senders.error()));
  Result<void> sent = co_await wait_until_sent(std::move(*senders), peer->closed,
                                               own_stats_of(peer->connection), request.limits);
  // A statistics request of a peer closed meanwhile fails in its own words; they mean this.
  if (!sent && peer->closed->load()) co_return fail("native-peer-closed");
  co_return sent;
}

}  // namespace ruvovi::calls
