#pragma once
// The id of a "response" line that does not parse as a whole (bytes that are not
// UTF-8, a broken value), read from its top-level "type" and "id" members, so that
// its request can fail instead of waiting for ever.
#include <optional>
#include <string>
#include <string_view>

namespace ruvovi::engine {

// The "id" when the line's top-level "type" is "response" and both values are plain
// strings (no escapes) of valid UTF-8.
std::optional<std::string> unreadable_reply_id(std::string_view line);

}  // namespace ruvovi::engine
