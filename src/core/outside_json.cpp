#include "core/outside_json.hpp"

#include <optional>
#include <string>

#include "core/text.hpp"

namespace ruvovi {
namespace {

std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned unit = 0;
  for (char c : text.substr(at, 4)) {
    const int digit = hex_digit_value(c);
    if (digit < 0) return std::nullopt;
    unit = unit * 16 + static_cast<unsigned>(digit);
  }
  return unit;
}

bool is_high_half(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_half(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The text with the escape of U+FFFD in place of each "\uXXXX" that names half of a
// surrogate pair without its other half; nothing when there is none.
std::optional<std::string> without_lone_halves(std::string_view text) {
  std::optional<std::string> mended;
  std::size_t copied = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      in_string = !in_string;
      continue;
    }
    if (!in_string || c != '\\' || i + 1 == text.size()) continue;
    if (text[i + 1] != 'u') {
      ++i;  // a one-character escape
      continue;
    }
    const auto unit = escaped_unit(text, i + 2);
    if (!unit) continue;  // the parser refuses it
    if (is_high_half(*unit) && text.substr(i + 6, 2) == "\\u") {
      const auto next = escaped_unit(text, i + 8);
      if (next && is_low_half(*next)) {
        i += 11;
        continue;
      }
    }
    if (is_high_half(*unit) || is_low_half(*unit)) {
      if (!mended) mended.emplace();
      mended->append(text.substr(copied, i - copied)).append("\\ufffd");
      copied = i + 6;
    }
    i += 5;
  }
  if (mended) mended->append(text.substr(copied));
  return mended;
}

}  // namespace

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

Result<Json> parse_outside_json(std::string_view text) {
  if (!nested_within(text, kOutsideJsonDepthLimit))
    return fail("nested deeper than " + std::to_string(kOutsideJsonDepthLimit) + " levels");
  const auto mended = without_lone_halves(text);
  if (mended) text = *mended;
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return fail("not valid JSON");
  return value;
}

}  // namespace ruvovi
