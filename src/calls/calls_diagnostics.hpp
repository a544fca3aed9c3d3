#pragma once
// A snapshot of every peer (state, relay, transceivers, condensed statistics) and of the
// shared audio device, for troubleshooting calls.
#include <asio/awaitable.hpp>
#include <memory>

#include "calls/native_calls.hpp"
#include "calls/peer_stats.hpp"
#include "core/command.hpp"

namespace ruvovi::calls {

// The factory's audio device with the lock that serialises it, or null while the factory was
// never made; it never makes the factory.
std::shared_ptr<AudioDeviceState> factory_audio_device(NativeCalls& calls);

// The audio object: owners, active, and each direction's enabled and initialized flags.
Json audio_device_diagnostics(AudioDeviceState& device);

// {"audio": ..., "peers": [...]}; one failed statistics request rejects the whole snapshot.
asio::awaitable<Result<Json>> native_calls_diagnostics(NativeCalls& calls, PeerStatsRequest stats);

CommandTable diagnostics_command_rows();

}  // namespace ruvovi::calls
