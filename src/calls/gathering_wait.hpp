#pragma once
// The wait for ICE gathering of an SDP command: until gathering is complete, the peer closes
// or the limit passes. It checks every poll interval and wakes at once when gathering ends.
#include <asio/awaitable.hpp>
#include <chrono>

#include "core/result.hpp"

namespace ruvovi::calls {

inline constexpr auto kGatheringWait = std::chrono::seconds(10);
inline constexpr auto kGatheringPoll = std::chrono::milliseconds(25);

struct NativePeer;

// Fails with "native-peer-closed" when the peer closes meanwhile; the limit is no failure.
asio::awaitable<Result<void>> wait_for_gathering(NativePeer& peer);

}  // namespace ruvovi::calls
