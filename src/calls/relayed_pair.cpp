#include "calls/relayed_pair.hpp"

#include <set>
#include <string>

#include "calls/stats_members.hpp"

namespace ruvovi::calls {
namespace {

std::set<std::string> member_values_of_type(const Json& report, const char* type, const char* key) {
  std::set<std::string> values;
  for (const Json& object : report) {
    if (!object.is_object() || stats_text(object, "type") != type) continue;
    if (std::string value = stats_text(object, key); !value.empty()) values.insert(value);
  }
  return values;
}

bool is_relay_candidate(const Json& report, const char* type, const std::string& id) {
  for (const Json& object : report) {
    if (object.is_object() && stats_text(object, "type") == type &&
        stats_text(object, "id") == id && stats_text(object, "candidateType") == "relay")
      return true;
  }
  return false;
}

}  // namespace

bool selected_pair_is_relayed(const Json& report) {
  if (!report.is_array()) return false;
  const std::set<std::string> selected =
      member_values_of_type(report, "transport", "selectedCandidatePairId");
  for (const Json& pair : report) {
    if (!pair.is_object() || stats_text(pair, "type") != "candidate-pair" ||
        !selected.contains(stats_text(pair, "id")))
      continue;
    if (is_relay_candidate(report, "local-candidate", stats_text(pair, "localCandidateId")) ||
        is_relay_candidate(report, "remote-candidate", stats_text(pair, "remoteCandidateId")))
      return true;
  }
  return false;
}

}  // namespace ruvovi::calls
