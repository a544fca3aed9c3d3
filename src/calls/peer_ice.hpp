#pragma once
// A remote ICE candidate handed to a peer's connection.
#include <asio/awaitable.hpp>
#include <string>

#include "calls/native_calls.hpp"
#include "calls/rtc/types.hpp"
#include "calls/signalling.hpp"
#include "core/result.hpp"

namespace ruvovi::calls {

// An absent mid is the empty text and an absent index 0, as WebRTC takes them.
rtc::IceCandidate ice_candidate_of(const Candidate& candidate);

asio::awaitable<Result<void>> native_peer_ice(NativeCalls& calls, std::string id,
                                              Candidate candidate);

}  // namespace ruvovi::calls
