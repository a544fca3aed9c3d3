#pragma once
#include <variant>

#include "core/json.hpp"
#include "core/result.hpp"

namespace ruvovi {

// A command's answer: JSON (sorted keys or a fixed-order record) or raw bytes.
using Answer = std::variant<Json, OrderedJson, Bytes>;

// The JSON text of a JSON answer, invalid UTF-8 written as U+FFFD (bytes are not
// JSON; callers send them as they are).
std::string answer_json_text(const Answer& answer);

}  // namespace ruvovi
