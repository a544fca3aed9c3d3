#include "core/text.hpp"

#include <cstdint>
#include <cstring>
#include <optional>

namespace ruvovi {

std::optional<Utf8Char> decode_utf8_char(std::string_view bytes) {
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 < 0x80) return Utf8Char{b0, 1};
  std::size_t length;
  char32_t code;
  char32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, code = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, code = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, code = b0 & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (bytes.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    code = (code << 6) | (b & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
  return Utf8Char{code, length};
}

namespace {

// The length of a sequence that begins with `b0`; 1 for a byte that cannot begin one.
std::size_t expected_length(unsigned char b0) {
  if (b0 >= 0xC2 && b0 <= 0xDF) return 2;
  if (b0 >= 0xE0 && b0 <= 0xEF) return 3;
  if (b0 >= 0xF0 && b0 <= 0xF4) return 4;
  return 1;
}

// Length of the maximal prefix of a valid sequence at the front of `bytes` (at least
// one byte): it becomes one replacement character, as lossy UTF-8 decoders do.
std::size_t invalid_run(std::string_view bytes) {
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  const std::size_t expected = expected_length(b0);
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (b0 == 0xE0) low = 0xA0;
  if (b0 == 0xED) high = 0x9F;
  if (b0 == 0xF0) low = 0x90;
  if (b0 == 0xF4) high = 0x8F;
  std::size_t i = 1;
  while (i < expected && i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    const bool fits = i == 1 ? (b >= low && b <= high) : (b & 0xC0) == 0x80;
    if (!fits) break;
    ++i;
  }
  return i;
}

}  // namespace

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::optional<std::u32string> code_points(std::string_view bytes) {
  std::u32string out;
  while (!bytes.empty()) {
    auto one = decode_utf8_char(bytes);
    if (!one) return std::nullopt;
    out.push_back(one->code);
    bytes.remove_prefix(one->length);
  }
  return out;
}

std::size_t valid_utf8_prefix(std::string_view bytes) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::uint64_t word;
    if (bytes.size() - at >= sizeof word) {
      std::memcpy(&word, bytes.data() + at, sizeof word);
      if ((word & kHighBits) == 0) {
        at += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(bytes[at]) < 0x80) {
      ++at;
      continue;
    }
    auto one = decode_utf8_char(bytes.substr(at));
    if (!one) break;
    at += one->length;
  }
  return at;
}

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

bool is_cut_utf8_sequence(std::string_view bytes) {
  if (bytes.empty()) return false;
  const std::size_t expected = expected_length(static_cast<unsigned char>(bytes[0]));
  return expected > 1 && bytes.size() < expected && invalid_run(bytes) == bytes.size();
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    if (auto one = decode_utf8_char(bytes)) {
      out.append(bytes.substr(0, one->length));
      bytes.remove_prefix(one->length);
    } else {
      out.append("\xEF\xBF\xBD");
      bytes.remove_prefix(invalid_run(bytes));
    }
  }
  return out;
}

std::string_view trim_unicode(std::string_view text) {
  while (!text.empty()) {
    auto one = decode_utf8_char(text);
    if (!one || !is_unicode_space(one->code)) break;
    text.remove_prefix(one->length);
  }
  while (!text.empty()) {
    // Step back to the start of the last sequence.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    auto one = decode_utf8_char(text.substr(start));
    if (!one || one->length != text.size() - start || !is_unicode_space(one->code)) break;
    text.remove_suffix(one->length);
  }
  return text;
}

std::vector<std::string_view> split_unicode_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    auto one = decode_utf8_char(text.substr(at));
    const std::size_t length = one ? one->length : 1;
    if (one && is_unicode_space(one->code)) {
      if (at > start) words.push_back(text.substr(start, at - start));
      start = at + length;
    }
    at += length;
  }
  if (at > start) words.push_back(text.substr(start));
  return words;
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (; at < text.size() && count > 0; --count) {
    auto one = decode_utf8_char(text.substr(at));
    at += one ? one->length : 1;
  }
  return text.substr(0, at);
}

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) {
    auto one = decode_utf8_char(text.substr(at));
    at += one ? one->length : 1;
  }
  return count;
}

std::string_view first_word(std::string_view text) {
  const auto words = split_unicode_words(text);
  return words.empty() ? std::string_view() : words.front();
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string display_path(const std::filesystem::path& path) { return to_valid_utf8(path.native()); }

}  // namespace ruvovi
