#pragma once
// The bridge's script message for a command: the page's 64-hex-digit token, the
// command's name URI-encoded, "\n", then its JSON arguments.
#include <optional>
#include <string_view>

namespace ruvovi {

inline constexpr std::size_t kMessageTokenSize = 64;

struct InvokeMessage {
  std::string_view token;
  std::string_view encoded_name;
  std::string_view arguments;
};

// Whether `text` has a token's form: 64 lowercase hex digits.
bool is_message_token(std::string_view text);

// The parts of a message, or nothing when it does not start with a token's form and
// holds no line break after it.
std::optional<InvokeMessage> split_invoke_message(std::string_view message);

}  // namespace ruvovi
