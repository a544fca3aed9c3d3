/*
 * Corrects candidate types in two passes: the first notes, for every candidate pair, which id
 * stands at its local end and which at its remote end, the second writes those labels onto the
 * candidates.
 */
#include "calls/rtc/stats_candidates.hpp"

#include <map>
#include <string>

namespace ruvovi::rtc {

void label_candidates_by_pair(nlohmann::json& report) {
  std::map<std::string, std::string> label_by_id;
  for (const nlohmann::json& object : report) {
    if (object.value("type", "") != "candidate-pair") continue;
    if (object.contains("localCandidateId") && object["localCandidateId"].is_string())
      label_by_id[object["localCandidateId"]] = "local-candidate";
    // Later entries win, so an id named at both ends of one pair becomes remote.
    if (object.contains("remoteCandidateId") && object["remoteCandidateId"].is_string())
      label_by_id[object["remoteCandidateId"]] = "remote-candidate";
  }
  for (nlohmann::json& object : report) {
    const std::string type = object.value("type", "");
    if (type != "local-candidate" && type != "remote-candidate") continue;
    auto named = label_by_id.find(object.value("id", ""));
    // A candidate that no pair names keeps the type it came with.
    if (named != label_by_id.end()) object["type"] = named->second;
  }
}

}  // namespace ruvovi::rtc
