#include "shell/invoke_message.hpp"

namespace ruvovi {

bool is_message_token(std::string_view text) {
  return text.size() == kMessageTokenSize &&
         text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

std::optional<InvokeMessage> split_invoke_message(std::string_view message) {
  if (message.size() <= kMessageTokenSize) return std::nullopt;
  const auto token = message.substr(0, kMessageTokenSize);
  const auto name_end = message.find('\n', kMessageTokenSize);
  if (!is_message_token(token) || name_end == std::string_view::npos) return std::nullopt;
  return InvokeMessage{token, message.substr(kMessageTokenSize, name_end - kMessageTokenSize),
                       message.substr(name_end + 1)};
}

}  // namespace ruvovi
