#pragma once
// Reading members of one statistics object; a member that is missing or of another kind
// reads as "" or 0.
#include <string>

#include "core/json.hpp"

namespace ruvovi::calls {

inline std::string stats_text(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

inline double stats_number(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

}  // namespace ruvovi::calls
