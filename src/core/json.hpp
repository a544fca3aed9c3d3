#pragma once
// The JSON the system speaks: objects keep their keys sorted by their bytes.
// Records whose member order is fixed use OrderedJson instead.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace ruvovi {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;
using Bytes = std::vector<std::uint8_t>;

// A double that prints as the float's shortest decimal form (0.1f prints as 0.1,
// never as the widened 0.10000000149011612).
double json_float(float value);

// A text, or null when there is none.
inline Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json();
}

// The JSON text of a value; text that is not valid UTF-8 is written with U+FFFD,
// so dumping never throws.
template <class Value>
std::string json_text(const Value& value) {
  return value.dump(-1, ' ', false, Value::error_handler_t::replace);
}

}  // namespace ruvovi
