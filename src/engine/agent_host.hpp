#pragma once
// The request path from a command to an engine's answer.
#include <asio/awaitable.hpp>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "core/result.hpp"
#include "engine/pending_requests.hpp"
#include "engine/zoz_state.hpp"

namespace ruvovi {
struct App;
}

namespace ruvovi::engine {

// Registers the request under its id and writes its line to the slot's engine.
// With TryOnly, gives nothing (and does nothing) when the slot is busy. A request that
// opens a session has the engine count it as running once it is answered.
std::optional<Result<void>> send_engine_request(
    ZozState& state, bool remote, const std::string& id, const std::string& line,
    const ReplyChannel& reply, SlotWait wait,
    const std::optional<std::string>& opens_session = std::nullopt);

// One request to the local (remote false) or the remote-run engine: starts the engine
// when needed, sends the request and waits, without a time limit and without holding
// a thread, for its reply.
asio::awaitable<Result<Json>> agent_host_request(App& app, ZozState& state, Json request,
                                                 bool remote);

// agent_host_request on the local engine.
asio::awaitable<Result<Json>> agent_host_call(App& app, ZozState& state, Json request);

}  // namespace ruvovi::engine
