#pragma once
// Which engine a session's requests go to: a prompt chooses it and records the
// choice; the session's later requests look it up.
#include "engine/forwarded_command.hpp"

namespace ruvovi::engine {

// Makes the request the prompt's `input` itself, with "method" "prompt", records
// its "sessionKey" as remote or not, and chooses the engine "remote" names.
Result<EngineChoice> route_prompt(Json& request, ZozState& state);

// The engine the set sends the request's "sessionKey" to.
Result<EngineChoice> route_by_session(Json& request, ZozState& state);

}  // namespace ruvovi::engine
