#include "core/outside_json.hpp"

#include <string>

namespace ruvovi {
namespace {

// Counts brackets outside strings; the parser judges everything else.
bool nested_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

Result<Json> parse_outside_json(std::string_view text) {
  if (!nested_within(text, kOutsideJsonDepthLimit))
    return fail("nested deeper than " + std::to_string(kOutsideJsonDepthLimit) + " levels");
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail("not valid JSON");
  return value;
}

}  // namespace ruvovi
