/*
 * Asks the ICE agent for the selected pair of each receiving component and appends four statistics
 * objects that refer to each other by id: the transport names the pair, and the pair names its two
 * candidates. The ids end in the stream and component numbers, so stream 1, component 1 gives
 * "transport-1-1" and "candidate-pair-1-1".
 */
#include "calls/rtc/selected_pair_stats.hpp"

#include <algorithm>
#include <string>

#include "calls/rtc/nice_components.hpp"

namespace ruvovi::rtc {
namespace {

const char* candidate_type(NiceCandidateType type) {
  switch (type) {
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE:
      return "srflx";
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE:
      return "prflx";
    case NICE_CANDIDATE_TYPE_RELAYED:
      return "relay";
    // Host candidates come here, as does any type not listed above.
    default:
      return "host";
  }
}

nlohmann::json candidate_stats(const char* type, const std::string& id, const NiceCandidate& c) {
  char address[NICE_ADDRESS_STRING_LEN] = {};
  nice_address_to_string(&c.addr, address);
  return {{"type", type},
          {"id", id},
          {"candidateType", candidate_type(c.type)},
          {"address", address},
          {"port", nice_address_get_port(&c.addr)},
          {"protocol", c.transport == NICE_CANDIDATE_TRANSPORT_UDP ? "udp" : "tcp"},
          {"priority", c.priority}};
}

bool has_transport(const nlohmann::json& report) {
  return std::any_of(report.begin(), report.end(), [](const nlohmann::json& object) {
    // An object without a type reads as an empty string and does not match.
    return object.value("type", "") == "transport";
  });
}

}  // namespace

void add_selected_pairs(nlohmann::json& report, GstElement* webrtc) {
  // A report that already has a transport is left as it is, so no transport is described twice.
  if (has_transport(report)) return;
  NiceAgent* agent = nice_agent_of(webrtc);
  if (!agent) return;
  for (const NiceComponent& c : receiving_components(webrtc)) {
    // Both candidates are borrowed from the agent: they are not freed here, and are read before
    // the agent's reference is given back.
    NiceCandidate* local = nullptr;
    NiceCandidate* remote = nullptr;
    // A component that has not selected a pair yet adds nothing.
    if (!nice_agent_get_selected_pair(agent, c.stream, c.component, &local, &remote)) continue;
    const std::string suffix = std::to_string(c.stream) + "-" + std::to_string(c.component);
    const std::string pair = "candidate-pair-" + suffix;
    const std::string local_id = "local-candidate-" + suffix;
    const std::string remote_id = "remote-candidate-" + suffix;
    report.push_back(
        {{"type", "transport"}, {"id", "transport-" + suffix}, {"selectedCandidatePairId", pair}});
    report.push_back({{"type", "candidate-pair"},
                      {"id", pair},
                      {"localCandidateId", local_id},
                      {"remoteCandidateId", remote_id}});
    report.push_back(candidate_stats("local-candidate", local_id, *local));
    report.push_back(candidate_stats("remote-candidate", remote_id, *remote));
  }
  g_object_unref(agent);
}

}  // namespace ruvovi::rtc
