#include "calls/relayed_connection.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace ruvovi::calls {
namespace {

std::string text_member(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool is_relay(const Json& report, const char* type, const std::string& id) {
  return std::any_of(report.begin(), report.end(), [&](const Json& object) {
    return text_member(object, "type") == type && text_member(object, "id") == id &&
           text_member(object, "candidateType") == "relay";
  });
}

}  // namespace

bool is_relayed_connection(const Json& report) {
  if (!report.is_array()) return false;
  std::vector<std::string> selected;
  for (const Json& object : report) {
    if (text_member(object, "type") != "transport") continue;
    std::string pair = text_member(object, "selectedCandidatePairId");
    if (!pair.empty()) selected.push_back(std::move(pair));
  }
  for (const Json& pair : report) {
    if (text_member(pair, "type") != "candidate-pair") continue;
    if (std::find(selected.begin(), selected.end(), text_member(pair, "id")) == selected.end())
      continue;
    if (is_relay(report, "local-candidate", text_member(pair, "localCandidateId")) ||
        is_relay(report, "remote-candidate", text_member(pair, "remoteCandidateId")))
      return true;
  }
  return false;
}

}  // namespace ruvovi::calls
