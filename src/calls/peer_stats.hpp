#pragma once
// One statistics report of a whole connection, awaited without holding a thread.
#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <vector>

#include "calls/rtc/peer_connection.hpp"
#include "core/json.hpp"

namespace ruvovi::calls {

struct NativePeer;

// Commands that read statistics take the request as a value, so that tests hand in reports.
using PeerStatsRequest = std::function<asio::awaitable<Result<Json>>(NativePeer&)>;

// The array of statistics objects; "an RtcError occurred: Internal - get_stats cancelled"
// when the report never comes.
asio::awaitable<Result<Json>> peer_stats_request(rtc::PeerConnection& connection);

// peer_stats_request on the peer's connection.
PeerStatsRequest connection_stats();

// Asks every peer at once; the reports come back in the order of the peers.
asio::awaitable<std::vector<Result<Json>>> every_peer_stats(
    std::vector<std::shared_ptr<NativePeer>> peers, PeerStatsRequest stats);

}  // namespace ruvovi::calls
