#include "engine/session_routing.hpp"

#include "engine/zoz_state.hpp"

namespace ruvovi::engine {
namespace {

EngineChoice engine_for(bool remote) {
  return remote ? EngineChoice::RemoteRun : EngineChoice::Local;
}

}  // namespace

Result<EngineChoice> route_prompt(Json& request, ZozState& state) {
  send_input_as_request(request);
  const Json& input = request;
  const auto remote_member = input.find("remote");
  const bool remote =
      remote_member != input.end() && remote_member->is_boolean() && remote_member->get<bool>();
  const auto key = input.find("sessionKey");
  if (key != input.end() && key->is_string()) {
    state.record_remote_session(key->get<std::string>(), remote);
  }
  return engine_for(remote);
}

Result<EngineChoice> route_by_session(Json& request, ZozState& state) {
  return engine_for(state.is_remote_session(request.at("sessionKey").get<std::string>()));
}

}  // namespace ruvovi::engine
