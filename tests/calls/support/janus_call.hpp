#pragma once
// Our native peers negotiating with Janus through the commands, as the page does: the offer is
// ours (echo test, publisher) or Janus's (subscriber).
#include "support/command_harness.hpp"
#include "support/janus.hpp"

namespace ruvovi::testing {

class JanusCall {
 public:
  Result<Json> invoke(const std::string& name, Json args);
  // Opens a peer whose events go on `channel`.
  Result<Json> open_peer(const std::string& id, bool sfu, std::uint64_t channel,
                         bool data_only = true);
  // Our gathered offer goes with `body`; Janus's answer is applied and kept in `janus_answer`.
  // Gives the plugin's data.
  Result<Json> offer_to_janus(const std::string& id, const std::string& handle, const Json& body);
  // Janus's offer answering `body` is applied and our gathered answer goes with `start`. Gives
  // the plugin's data that came with the offer ("offered") and that answered `start`
  // ("started").
  Result<Json> answer_janus(const std::string& id, const std::string& handle, const Json& body,
                            const Json& start);
  // Janus's offer in `reply` (a reply or an event of the handle) is applied and our gathered
  // answer goes with `start`. Gives the plugin's data that answered `start`.
  Result<Json> answer_offer(const std::string& id, const std::string& handle, const Json& reply,
                            const Json& start);
  // The peer's entry in the call diagnostics, as the page reads them; null if it has none.
  Json diagnostics_of(const std::string& id);
  bool wait_state(std::uint64_t channel, const std::string& type, const std::string& state,
                  std::size_t from = 0);
  // The states of the events of `type` on the channel so far.
  std::vector<std::string> states(std::uint64_t channel, const std::string& type);

  CommandHarness harness;
  Janus janus;
  std::string janus_answer;
};

}  // namespace ruvovi::testing
