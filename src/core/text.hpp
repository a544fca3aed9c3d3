#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ruvovi {

// Replaces every sequence that is not valid UTF-8 with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

struct Utf8Char {
  char32_t code;
  std::size_t length;  // in bytes
};
// The UTF-8 sequence at the front of `bytes` (not empty), or nothing when none
// valid begins there.
std::optional<Utf8Char> decode_utf8_char(std::string_view bytes);

// The code points of valid UTF-8 text; nothing when the bytes are not valid UTF-8.
std::optional<std::u32string> code_points(std::string_view bytes);

// Whether a code point has the Unicode White_Space property.
bool is_unicode_space(char32_t c);

// How many bytes at the front of `bytes` are well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view bytes);

// True when `bytes` is the beginning of one UTF-8 sequence that was cut short.
bool is_cut_utf8_sequence(std::string_view bytes);

// Trims Unicode white space (tab to carriage return, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) from both ends.
std::string_view trim_unicode(std::string_view text);

// The pieces of `text` between runs of Unicode white space, empty pieces dropped.
std::vector<std::string_view> split_unicode_words(std::string_view text);

// The first `count` characters (code points; a byte that begins no valid sequence
// counts as one) and the number of characters.
std::string_view first_chars(std::string_view text, std::size_t count);
std::size_t char_count(std::string_view text);

// The first word, words being separated by Unicode white space; empty when there is none.
std::string_view first_word(std::string_view text);

// The value of a hexadecimal digit (either case), or -1 for any other character.
int hex_digit_value(char c);

// A path's text as it goes into answers and messages.
std::string display_path(const std::filesystem::path& path);

}  // namespace ruvovi
