#include "engine/open_sessions.hpp"

#include "core/outside_json.hpp"

namespace ruvovi::engine {
namespace {

// Payloads are written with their members in key order, so "type" comes last.
constexpr std::string_view kEndedSuffix = R"("type":"sessionEnded"})";
constexpr const char* kEngineGone = "Connessione agli agenti interrotta";

std::string ended_payload(const std::string& key) {
  const Json outcome{{"sessionKey", key},
                     {"state", "failed"},
                     {"text", ""},
                     {"exitCode", nullptr},
                     {"providerSessionId", nullptr},
                     {"error", kEngineGone}};
  return Json{{"type", "sessionEnded"}, {"sessionKey", key}, {"outcome", outcome}}.dump();
}

}  // namespace

void OpenSessions::open(const std::string& key) {
  std::lock_guard lock(mutex_);
  keys_.insert(key);
}

void OpenSessions::note_event(std::string_view payload) {
  if (!payload.ends_with(kEndedSuffix)) return;
  auto event = parse_outside_json(payload);
  if (!event || !event->is_object()) return;
  auto key = event->find("sessionKey");
  if (key == event->end() || !key->is_string()) return;
  std::lock_guard lock(mutex_);
  keys_.erase(key->get<std::string>());
}

std::vector<std::string> OpenSessions::end_all() {
  std::set<std::string> open;
  {
    std::lock_guard lock(mutex_);
    open.swap(keys_);
  }
  std::vector<std::string> payloads;
  for (const auto& key : open) payloads.push_back(ended_payload(key));
  return payloads;
}

}  // namespace ruvovi::engine
