#pragma once
// One statistics report of a whole connection, awaited without holding a thread.
#include <asio/awaitable.hpp>
#include <functional>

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

}  // namespace ruvovi::calls
