#include "support/janus_call.hpp"

namespace ruvovi::testing {
namespace {

Json jsep(const Json& sdp) { return {{"type", sdp["type"]}, {"sdp", sdp["sdp"]}}; }

}  // namespace

Result<Json> JanusCall::invoke(const std::string& name, Json args) {
  return harness.invoke(name, std::move(args));
}

Result<Json> JanusCall::open_peer(const std::string& id, bool sfu, std::uint64_t channel,
                                  bool data_only) {
  return invoke("native_peer_open", {{"id", id},
                                     {"iceServers", Json::array()},
                                     {"dataOnly", data_only},
                                     {"sfu", sfu},
                                     {"events", CommandHarness::channel_arg(channel)}});
}

Result<Json> JanusCall::offer_to_janus(const std::string& id, const std::string& handle,
                                       const Json& body) {
  RUVOVI_TRY(offer,
             invoke("native_peer_sdp", {{"id", id}, {"operation", "offer"}, {"gather", true}}));
  RUVOVI_TRY(reply, janus.message(handle, body, jsep(offer)));
  if (!reply["jsep"].is_object()) return fail("Janus did not answer: " + reply.dump());
  janus_answer = reply["jsep"]["sdp"];
  RUVOVI_TRY(applied, invoke("native_peer_sdp", {{"id", id},
                                                 {"operation", "remote"},
                                                 {"sdp", jsep(reply["jsep"])},
                                                 {"gather", false}}));
  return reply["data"];
}

Result<Json> JanusCall::answer_janus(const std::string& id, const std::string& handle,
                                     const Json& body, const Json& start) {
  RUVOVI_TRY(reply, janus.message(handle, body));
  RUVOVI_TRY(started, answer_offer(id, handle, reply, start));
  return Json{{"offered", reply["data"]}, {"started", started}};
}

Result<Json> JanusCall::answer_offer(const std::string& id, const std::string& handle,
                                     const Json& reply, const Json& start) {
  if (!reply["jsep"].is_object()) return fail("Janus did not offer: " + reply.dump());
  RUVOVI_TRY(applied, invoke("native_peer_sdp", {{"id", id},
                                                 {"operation", "remote"},
                                                 {"sdp", jsep(reply["jsep"])},
                                                 {"gather", false}}));
  RUVOVI_TRY(answer,
             invoke("native_peer_sdp", {{"id", id}, {"operation", "answer"}, {"gather", true}}));
  RUVOVI_TRY(started, janus.message(handle, start, jsep(answer)));
  return started["data"];
}

Json JanusCall::diagnostics_of(const std::string& id) {
  auto snapshot = invoke("native_calls_diagnostics", Json::object());
  if (snapshot) {
    for (const Json& peer : (*snapshot)["peers"]) {
      if (peer["id"] == id) return peer;
    }
  }
  return nullptr;
}

bool JanusCall::wait_state(std::uint64_t channel, const std::string& type, const std::string& state,
                           std::size_t from) {
  return harness.wait_channel(
      channel, [&](const Json& e) { return e["type"] == type && e.value("state", "") == state; },
      std::chrono::seconds(60), from);
}

std::vector<std::string> JanusCall::states(std::uint64_t channel, const std::string& type) {
  std::vector<std::string> out;
  for (const Json& e : harness.channel_events(channel)) {
    if (e["type"] == type) out.push_back(e["state"]);
  }
  return out;
}

}  // namespace ruvovi::testing
