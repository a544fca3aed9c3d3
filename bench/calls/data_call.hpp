#pragma once
// A data call opened through the commands and connected with our gathered offer, for the call
// benchmarks.
#include <string>

#include "support/command_harness.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::calls {

// The answer, or its text thrown.
Json must(Result<Json> answer);

// Our gathered offer on `id`, answered by the peer and applied, or the reason thrown.
void negotiate_our_offer(testing::CommandHarness& harness, testing::TestPeer& peer,
                         const std::string& id);

// Opens `id` on `channel`, connects it to the peer and waits for its chat to open; the time
// from the open to "connected", in milliseconds.
double connect_data_call(testing::CommandHarness& harness, testing::TestPeer& peer,
                         const std::string& id, std::uint64_t channel);

}  // namespace ruvovi::calls
