#include "calls/peer_relayed.hpp"

#include "calls/completion.hpp"
#include "calls/native_peer.hpp"
#include "calls/relayed_pair.hpp"

namespace ruvovi::calls {

asio::awaitable<Result<bool>> native_peer_relayed(NativeCalls& calls, std::string id) {
  auto found = get_open_peer(calls, id);
  if (!found) co_return fail(std::move(found.error()));
  std::shared_ptr<NativePeer> peer = std::move(*found);
  auto request = [&](rtc::Completion<Json> done) { peer->connection->get_stats(std::move(done)); };
  Result<Json> report = co_await completed<Json>(request);
  if (!report) co_return fail(std::move(report.error()));
  co_return selected_pair_is_relayed(*report);
}

}  // namespace ruvovi::calls
