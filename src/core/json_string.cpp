#include "core/json_string.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/text.hpp"

namespace ruvovi {
namespace {

// How the JSON writer writes each byte: as itself (an empty escape), or escaped.
constexpr std::array<std::string_view, 256> kEscapes = [] {
  std::array<std::string_view, 256> table{};
  constexpr std::string_view kControls[0x20] = {
      "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
      "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
      "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
      "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f"};
  for (int c = 0; c < 0x20; ++c) table[c] = kControls[c];
  table['"'] = "\\\"";
  table['\\'] = "\\\\";
  return table;
}();

// The bytes each one adds when escaped.
constexpr std::array<unsigned char, 256> kGrowth = [] {
  std::array<unsigned char, 256> growth{};
  for (int c = 0; c < 256; ++c) {
    if (!kEscapes[c].empty()) growth[c] = static_cast<unsigned char>(kEscapes[c].size() - 1);
  }
  return growth;
}();

// Whether a byte of `word` is below `limit` (at most 0x80).
constexpr std::uint64_t has_below(std::uint64_t word, std::uint64_t limit) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  return (word - kOnes * limit) & ~word & (kOnes * 0x80);
}

constexpr std::uint64_t has_byte(std::uint64_t word, unsigned char byte) {
  return has_below(word ^ (0x0101010101010101 * byte), 1);
}

// The end of the run of bytes written as themselves that starts at `from`, eight
// bytes at a time while it lasts.
const char* plain_end(const char* from, const char* end) {
  std::uint64_t word;
  while (end - from >= static_cast<std::ptrdiff_t>(sizeof word)) {
    std::memcpy(&word, from, sizeof word);
    if (has_below(word, 0x20) | has_byte(word, '"') | has_byte(word, '\\')) break;
    from += sizeof word;
  }
  while (from < end && !kGrowth[static_cast<unsigned char>(*from)]) ++from;
  return from;
}

// The end of the run of ASCII bytes that starts at `from`, eight at a time.
const char* ascii_end(const char* from, const char* end) {
  std::uint64_t word;
  while (end - from >= static_cast<std::ptrdiff_t>(sizeof word)) {
    std::memcpy(&word, from, sizeof word);
    if (word & 0x8080808080808080) break;
    from += sizeof word;
  }
  while (from < end && static_cast<unsigned char>(*from) < 0x80) ++from;
  return from;
}

void append_unit_escape(std::string& out, std::uint32_t unit) {
  constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
}

// In valid JSON text, the opening quote of the string whose closing quote is at
// `close`: the quote before it that no odd run of backslashes escapes.
std::size_t string_start(std::string_view text, std::size_t close) {
  for (std::size_t at = close; at > 0;) {
    at = text.rfind('"', at - 1);
    if (at == std::string_view::npos) return at;
    std::size_t backslashes = 0;
    while (backslashes < at && text[at - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return at;
  }
  return std::string_view::npos;
}

// A character of a number, true, false or null.
bool in_literal(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '-' || c == '+' || c == '.' ||
         c == 'E';
}

}  // namespace

std::size_t scalar_tail_start(std::string_view object) {
  constexpr auto npos = std::string_view::npos;
  if (object.size() < 2 || object.front() != '{' || object.back() != '}') return npos;
  std::size_t tail = npos;
  // From the end, member by member: `end` is the comma or brace after the member.
  for (std::size_t end = object.size() - 1;;) {
    std::size_t value = end;
    if (object[end - 1] == '"') {
      value = string_start(object, end - 1);
    } else {
      while (value > 0 && in_literal(object[value - 1])) --value;
      if (value == end) return tail;  // an object or an array
    }
    if (value == npos || value < 3 || object[value - 1] != ':' || object[value - 2] != '"')
      return tail;
    const std::size_t key = string_start(object, value - 2);
    if (key == npos || key == 0 || object[key - 1] != ',') return tail;
    // An escape could spell "__proto__" too.
    const std::string_view name = object.substr(key, value - 1 - key);
    if (name == "\"__proto__\"" || name.find('\\') != npos) return tail;
    tail = end = key - 1;
  }
}

bool append_ascii_json(std::string& out, std::string_view json) {
  const std::size_t start = out.size();
  const char* const end = json.data() + json.size();
  for (const char* from = json.data(); from < end;) {
    const char* plain = ascii_end(from, end);
    out.append(from, static_cast<std::size_t>(plain - from));
    if (plain == end) break;
    const auto one =
        decode_utf8_char(std::string_view(plain, static_cast<std::size_t>(end - plain)));
    if (!one) {
      out.resize(start);
      return false;
    }
    if (one->code < 0x10000) {
      append_unit_escape(out, one->code);
    } else {
      const std::uint32_t above = one->code - 0x10000;
      append_unit_escape(out, 0xD800 + (above >> 10));
      append_unit_escape(out, 0xDC00 + (above & 0x3FF));
    }
    from = plain + one->length;
  }
  return true;
}

std::string_view json_escape(unsigned char byte) { return kEscapes[byte]; }

// Sized first, so the text grows once and to its exact length.
void append_json_string(std::string& out, std::string_view text) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  std::size_t length = text.size() + 2;
  for (const char* at = plain_end(begin, end); at < end; at = plain_end(at + 1, end)) {
    length += kGrowth[static_cast<unsigned char>(*at)];
  }
  const std::size_t start = out.size();
  out.resize(start + length);
  char* to = out.data() + start;
  *to++ = '"';
  for (const char* from = begin; from < end;) {
    const char* plain = plain_end(from, end);
    std::memcpy(to, from, static_cast<std::size_t>(plain - from));
    to += plain - from;
    if (plain == end) break;
    const std::string_view escape = kEscapes[static_cast<unsigned char>(*plain)];
    std::memcpy(to, escape.data(), escape.size());
    to += escape.size();
    from = plain + 1;
  }
  *to = '"';
}

}  // namespace ruvovi
