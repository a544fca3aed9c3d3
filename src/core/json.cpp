#include "core/json.hpp"

#include <charconv>
#include <cstdlib>
#include <string>

namespace ruvovi {

double json_float(float value) {
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text - 1, value);
  if (ec != std::errc{}) return static_cast<double>(value);
  *end = '\0';
  // The double nearest to the float's shortest decimal prints back as that decimal.
  return std::strtod(text, nullptr);
}

}  // namespace ruvovi
