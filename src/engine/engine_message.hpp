#pragma once
// One line of an engine's standard output: an event, a response, or nothing the
// host reads.
#include <string>
#include <string_view>
#include <variant>

#include "core/json.hpp"
#include "core/result.hpp"

namespace ruvovi::engine {

struct EngineEvent {
  std::string payload_json;  // as json_text() writes it
};

struct EngineReply {
  std::string id;
  Result<Json> outcome;
};

using EngineMessage = std::variant<std::monostate, EngineEvent, EngineReply>;

// A "response" line that does not parse but whose id can be read fails its request
// with this text.
extern const char* const kUnreadableReply;

EngineMessage parse_engine_line(std::string_view line);

}  // namespace ruvovi::engine
