#include "engine/reply_id.hpp"

#include "core/text.hpp"

namespace ruvovi::engine {
namespace {

class TopLevelMembers {
 public:
  explicit TopLevelMembers(std::string_view text) : text_(text) {}

  // Walks the line once, noting the plain string values of "type" and "id".
  void read() {
    std::size_t depth = 0;
    bool expecting_key = false;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        const auto start = at_;
        skip_string();
        if (depth == 1 && expecting_key) note_member(text_.substr(start, at_ - start));
        expecting_key = false;
        continue;
      }
      ++at_;
      if (c == ' ' || c == '\t') continue;
      if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && depth > 0) {
        --depth;
      }
      expecting_key = depth == 1 && (c == '{' || c == ',');
    }
  }

  std::optional<std::string> type, id;

 private:
  // At an opening quote: moves past the closing one.
  void skip_string() {
    for (++at_; at_ < text_.size(); ++at_) {
      if (text_[at_] == '\\') {
        ++at_;
      } else if (text_[at_] == '"') {
        ++at_;
        return;
      }
    }
  }

  // After a top-level key: its value, when it is a plain string.
  std::optional<std::string> plain_value() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == ':')) ++at_;
    if (at_ == text_.size() || text_[at_] != '"') return std::nullopt;
    const auto start = at_ + 1;
    skip_string();
    const auto value = text_.substr(start, at_ - 1 - start);
    if (value.find('\\') != std::string_view::npos || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
  }

  void note_member(std::string_view key) {
    if (key == "\"type\"") type = plain_value();
    if (key == "\"id\"") id = plain_value();
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<std::string> unreadable_reply_id(std::string_view line) {
  TopLevelMembers members(line);
  members.read();
  if (members.type != "response") return std::nullopt;
  return members.id;
}

}  // namespace ruvovi::engine
