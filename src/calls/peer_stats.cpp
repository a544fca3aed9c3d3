#include "calls/peer_stats.hpp"

#include <asio/co_spawn.hpp>
#include <asio/this_coro.hpp>

#include "calls/completion.hpp"
#include "calls/native_peer.hpp"
#include "core/oneshot.hpp"

namespace ruvovi::calls {
namespace {

using PendingReport = std::shared_ptr<Oneshot<Result<Json>>>;

asio::awaitable<void> deliver_stats(std::shared_ptr<NativePeer> peer, PeerStatsRequest stats,
                                    PendingReport report) {
  report->set(co_await stats(*peer));
}

}  // namespace

asio::awaitable<Result<Json>> peer_stats_request(rtc::PeerConnection& connection) {
  Result<Json> report = co_await completed<Json>(
      [&](rtc::Completion<Json> done) { connection.get_stats(std::move(done)); });
  co_return report;
}

PeerStatsRequest connection_stats() {
  return [](NativePeer& peer) { return peer_stats_request(*peer.connection); };
}

asio::awaitable<std::vector<Result<Json>>> every_peer_stats(
    std::vector<std::shared_ptr<NativePeer>> peers, PeerStatsRequest stats) {
  auto executor = co_await asio::this_coro::executor;
  std::vector<PendingReport> pending;
  for (const std::shared_ptr<NativePeer>& peer : peers) {
    PendingReport report = Oneshot<Result<Json>>::make();
    asio::co_spawn(executor, deliver_stats(peer, stats, report),
                   [report](std::exception_ptr error) {
                     if (error) report->set_exception(error);
                   });
    pending.push_back(std::move(report));
  }
  std::vector<Result<Json>> reports;
  for (const PendingReport& report : pending) reports.push_back(co_await report->wait());
  co_return reports;
}

}  // namespace ruvovi::calls
