#pragma once
// Whether a peer's connection currently runs through a relay.
#include <asio/awaitable.hpp>
#include <string>

#include "calls/native_calls.hpp"
#include "core/result.hpp"

namespace ruvovi::calls {

// Takes no lock of the peer: it runs beside the peer's other commands.
asio::awaitable<Result<bool>> native_peer_relayed(NativeCalls& calls, std::string id);

}  // namespace ruvovi::calls
