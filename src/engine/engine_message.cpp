#include "engine/engine_message.hpp"

#include "core/outside_json.hpp"
#include "core/sorted_json.hpp"
#include "core/text.hpp"
#include "engine/reply_id.hpp"

namespace ruvovi::engine {
namespace {

Json member_or_null(const Json& object, const char* key) {
  auto found = object.find(key);
  return found == object.end() ? Json(nullptr) : *found;
}

EngineReply decode_reply(const Json& message) {
  const Json id = member_or_null(message, "id");
  EngineReply reply{id.is_string() ? id.get<std::string>() : std::string(), Json(nullptr)};
  const Json success = member_or_null(message, "success");
  if (success.is_boolean() && !success.get<bool>()) {
    const Json error = member_or_null(message, "error");
    reply.outcome = fail(error.is_string() ? error.get<std::string>() : "Errore dell’agente");
  } else {
    reply.outcome = member_or_null(message, "result");
  }
  return reply;
}

// How the engine writes an event line; its payload is written out without building
// the value. A null byte or a byte-order mark would end or open a text of its own,
// which the whole line's reading refuses.
constexpr std::string_view kEventStart = R"({"type":"event","payload":)";

std::optional<EngineEvent> event_as_written(std::string_view line) {
  if (!line.starts_with(kEventStart) || !line.ends_with('}')) return std::nullopt;
  line.remove_prefix(kEventStart.size());
  line.remove_suffix(1);
  if (line.starts_with("\xEF\xBB\xBF") || line.find('\0') != std::string_view::npos)
    return std::nullopt;
  auto payload = sorted_json_text(line, kOutsideJsonDepthLimit - 1);
  if (!payload) return std::nullopt;
  return EngineEvent{std::move(*payload)};
}

}  // namespace

const char* const kUnreadableReply = "Risposta degli agenti non leggibile";

EngineMessage parse_engine_line(std::string_view line) {
  const std::string_view text = trim_unicode(line);
  if (auto event = event_as_written(text)) return std::move(*event);
  auto parsed = parse_outside_json(text);
  if (!parsed) {
    auto id = unreadable_reply_id(text);
    if (id) return EngineReply{std::move(*id), fail(kUnreadableReply)};
    return std::monostate{};
  }
  if (!parsed->is_object()) return std::monostate{};
  const Json& message = *parsed;
  const Json type = member_or_null(message, "type");
  if (type == "event") return EngineEvent{json_text(member_or_null(message, "payload"))};
  if (type == "response") return decode_reply(message);
  return std::monostate{};
}

}  // namespace ruvovi::engine
