#include "calls/peer_stats.hpp"

#include "calls/completion.hpp"
#include "calls/native_peer.hpp"

namespace ruvovi::calls {

asio::awaitable<Result<Json>> peer_stats_request(rtc::PeerConnection& connection) {
  Result<Json> report = co_await completed<Json>(
      [&](rtc::Completion<Json> done) { connection.get_stats(std::move(done)); });
  co_return report;
}

PeerStatsRequest connection_stats() {
  return [](NativePeer& peer) { return peer_stats_request(*peer.connection); };
}

}  // namespace ruvovi::calls
