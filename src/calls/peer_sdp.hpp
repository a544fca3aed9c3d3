#pragma once
// SDP negotiation of a peer: offers and answers made here, descriptions from the other side.
#include <asio/awaitable.hpp>
#include <optional>
#include <string>

#include "calls/native_calls.hpp"
#include "calls/signalling.hpp"
#include "core/answer.hpp"

namespace ruvovi::calls {

struct PeerSdpRequest {
  std::string id;
  std::string operation;  // "offer", "answer" or "remote"
  std::optional<Sdp> sdp;
  bool gather = false;
};

// An `Sdp` for "offer" and "answer", null for "remote".
asio::awaitable<Result<Answer>> native_peer_sdp(NativeCalls& calls, PeerSdpRequest request);

}  // namespace ruvovi::calls
