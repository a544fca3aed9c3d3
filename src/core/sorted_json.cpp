#include "core/sorted_json.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "core/json.hpp"
#include "core/json_string.hpp"
#include "core/outside_json.hpp"
#include "core/text.hpp"

namespace ruvovi {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// Integers of at most this many digits fit in both of nlohmann's integer types and
// print as they were written.
constexpr std::size_t kVerbatimDigits = 18;
constexpr std::size_t kFewMembers = 16;

// The bytes a string holds as they are, in one lookup each.
constexpr auto kPlainAscii = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x80; ++b) plain[b] = b != '"' && b != '\\';
  return plain;
}();

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

void append_utf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// A code point that came from an escape, written the way nlohmann's dump writes it.
void append_escaped(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    if (const auto escape = json_escape(static_cast<unsigned char>(code)); !escape.empty()) {
      out += escape;
      return;
    }
  }
  append_utf8(out, code);
}

// The length of the valid UTF-8 sequence of two or more bytes at the front of
// `bytes`, or 0.
std::size_t multibyte_length(std::string_view bytes) {
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  const auto b1 = static_cast<unsigned char>(bytes[1]);
  if (b1 < low || b1 > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!is_continuation(static_cast<unsigned char>(bytes[i]))) return 0;
  }
  return length;
}

bool is_high_half(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low_half(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// One pass over the text, writing as it reads; an object's members are put in key
// order once its end is reached.
class SortedWriter {
 public:
  SortedWriter(std::string_view text, std::size_t depth_limit)
      : in_(text), depth_limit_(depth_limit) {
    out_.reserve(text.size());
  }

  std::optional<std::string> write() {
    if (in_.starts_with(kByteOrderMark)) at_ = kByteOrderMark.size();
    skip_space();
    if (!value(0)) return std::nullopt;
    skip_space();
    // Like nlohmann's reader, a null byte where a token could start ends the text; what
    // follows it still counts towards the nesting limit, as parse_outside_json() counts it.
    if (at_ != in_.size() && in_[at_] != '\0') return std::nullopt;
    if (at_ != in_.size() && !nested_within(in_.substr(at_), depth_limit_)) return std::nullopt;
    return std::move(out_);
  }

 private:
  struct Member {
    std::size_t key_at, key_size;    // in keys_, unescaped
    std::size_t text_at, text_size;  // in out_, as written
  };

  char peek() const { return at_ < in_.size() ? in_[at_] : '\0'; }

  void skip_space() {
    while (at_ < in_.size() &&
           (in_[at_] == ' ' || in_[at_] == '\t' || in_[at_] == '\n' || in_[at_] == '\r'))
      ++at_;
  }

  bool literal(std::string_view word) {
    if (in_.substr(at_, word.size()) != word) return false;
    out_ += word;
    at_ += word.size();
    return true;
  }

  bool value(std::size_t depth) {
    switch (peek()) {
      case '{':
        return object(depth + 1);
      case '[':
        return array(depth + 1);
      case '"':
        return string(nullptr);
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  bool number() {
    const std::size_t start = at_;
    if (peek() == '-') ++at_;
    if (peek() == '0') {
      ++at_;
    } else if (is_digit(peek())) {
      while (is_digit(peek())) ++at_;
    } else {
      return false;
    }
    const std::size_t digits = at_ - start - (in_[start] == '-' ? 1 : 0);
    bool integral = true;
    if (peek() == '.') {
      integral = false;
      ++at_;
      if (!is_digit(peek())) return false;
      while (is_digit(peek())) ++at_;
    }
    if (peek() == 'e' || peek() == 'E') {
      integral = false;
      ++at_;
      if (peek() == '+' || peek() == '-') ++at_;
      if (!is_digit(peek())) return false;
      while (is_digit(peek())) ++at_;
    }
    const std::string_view token = in_.substr(start, at_ - start);
    if (integral && digits <= kVerbatimDigits && token != "-0") {
      out_ += token;
      return true;
    }
    // Fractions, exponents and long integers print as nlohmann prints them.
    const Json parsed = Json::parse(token, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return false;
    out_ += json_text(parsed);
    return true;
  }

  std::optional<std::uint32_t> escaped_unit(std::size_t at) const {
    if (at + 4 > in_.size()) return std::nullopt;
    std::uint32_t unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
      const int digit = hex_digit_value(in_[i]);
      if (digit < 0) return std::nullopt;
      unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    return unit;
  }

  // At a backslash: the escape's code point, half of a surrogate pair without its
  // other half read as U+FFFD.
  std::optional<std::uint32_t> escape() {
    const char kind = at_ + 1 < in_.size() ? in_[at_ + 1] : '\0';
    at_ += 2;
    switch (kind) {
      case '"':
        return '"';
      case '\\':
        return '\\';
      case '/':
        return '/';
      case 'b':
        return '\b';
      case 'f':
        return '\f';
      case 'n':
        return '\n';
      case 'r':
        return '\r';
      case 't':
        return '\t';
      case 'u':
        break;
      default:
        return std::nullopt;
    }
    const auto unit = escaped_unit(at_);
    if (!unit) return std::nullopt;
    at_ += 4;
    if (is_high_half(*unit) && in_.substr(at_, 2) == "\\u") {
      const auto next = escaped_unit(at_ + 2);
      if (next && is_low_half(*next)) {
        at_ += 6;
        return 0x10000 + ((*unit - 0xD800) << 10) + (*next - 0xDC00);
      }
    }
    if (is_high_half(*unit) || is_low_half(*unit)) return 0xFFFD;
    return *unit;
  }

  // Writes the string at the front; `unescaped`, when given, gets its bytes too.
  bool string(std::string* unescaped) {
    ++at_;
    out_ += '"';
    while (true) {
      const std::size_t run = at_;
      while (at_ < in_.size()) {
        const auto b = static_cast<unsigned char>(in_[at_]);
        if (kPlainAscii[b]) {
          ++at_;
          continue;
        }
        if (b < 0x80) break;  // a quote, a backslash or a control character
        const std::size_t length = multibyte_length(in_.substr(at_));
        if (length == 0) return false;
        at_ += length;
      }
      const std::string_view plain = in_.substr(run, at_ - run);
      out_ += plain;
      if (unescaped) *unescaped += plain;
      if (at_ >= in_.size() || static_cast<unsigned char>(in_[at_]) < 0x20) return false;
      if (in_[at_] == '"') break;
      const auto code = escape();
      if (!code) return false;
      append_escaped(out_, *code);
      if (unescaped) append_utf8(*unescaped, *code);
    }
    ++at_;
    out_ += '"';
    return true;
  }

  // The elements up to `close`, each written by `element`, with the commas between.
  template <class Element>
  bool elements(char close, Element element) {
    skip_space();
    if (peek() != close) {
      while (true) {
        if (!element()) return false;
        skip_space();
        if (peek() != ',') break;
        ++at_;
        out_ += ',';
        skip_space();
      }
    }
    if (peek() != close) return false;
    ++at_;
    return true;
  }

  bool array(std::size_t depth) {
    if (depth > depth_limit_) return false;
    ++at_;
    out_ += '[';
    if (!elements(']', [&] { return value(depth); })) return false;
    out_ += ']';
    return true;
  }

  std::string_view key(const Member& member) const {
    return std::string_view(keys_).substr(member.key_at, member.key_size);
  }

  bool object(std::size_t depth) {
    if (depth > depth_limit_) return false;
    ++at_;
    const std::size_t start = out_.size();
    out_ += '{';
    const std::size_t first = members_.size();
    const std::size_t keys_start = keys_.size();
    bool in_order = true;
    const auto member = [&] {
      if (peek() != '"') return false;
      Member read{keys_.size(), 0, out_.size(), 0};
      if (!string(&keys_)) return false;
      read.key_size = keys_.size() - read.key_at;
      skip_space();
      if (peek() != ':') return false;
      ++at_;
      out_ += ':';
      skip_space();
      if (!value(depth)) return false;
      read.text_size = out_.size() - read.text_at;
      if (members_.size() > first && !(key(members_.back()) < key(read))) in_order = false;
      members_.push_back(read);
      return true;
    };
    if (!elements('}', member)) return false;
    if (!in_order) put_in_key_order(start, first);
    out_ += '}';
    members_.resize(first);
    keys_.resize(keys_start);
    return true;
  }

  // Rewrites the members after `start` sorted by key, the last of equal keys kept.
  void put_in_key_order(std::size_t start, std::size_t first) {
    order_.resize(members_.size() - first);
    std::iota(order_.begin(), order_.end(), first);
    const auto by_key = [this](std::size_t a, std::size_t b) {
      return key(members_[a]) < key(members_[b]);
    };
    // A few members, as most objects have, are sorted in place without a buffer.
    if (order_.size() <= kFewMembers) {
      for (std::size_t i = 1; i < order_.size(); ++i) {
        for (std::size_t j = i; j > 0 && by_key(order_[j], order_[j - 1]); --j)
          std::swap(order_[j], order_[j - 1]);
      }
    } else {
      std::stable_sort(order_.begin(), order_.end(), by_key);
    }
    sorted_.clear();
    for (std::size_t i = 0; i < order_.size(); ++i) {
      const Member& member = members_[order_[i]];
      if (i + 1 < order_.size() && key(members_[order_[i + 1]]) == key(member)) continue;
      if (!sorted_.empty()) sorted_ += ',';
      sorted_.append(out_, member.text_at, member.text_size);
    }
    out_.resize(start + 1);
    out_ += sorted_;
  }

  std::string_view in_;
  const std::size_t depth_limit_;
  std::size_t at_ = 0;
  std::string out_;
  std::string keys_;             // the keys of the objects open now
  std::vector<Member> members_;  // the members of the objects open now
  std::vector<std::size_t> order_;
  std::string sorted_;
};

}  // namespace

std::optional<std::string> sorted_json_text(std::string_view text, std::size_t depth_limit) {
  return SortedWriter(text, depth_limit).write();
}

}  // namespace ruvovi
