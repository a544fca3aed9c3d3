#pragma once
// A page-side `__RUVOVI__.Channel` passed as an argument value; native code sends
// messages on it through the shell.
#include <cstdint>
#include <string>

#include "core/decode.hpp"

namespace ruvovi {

struct IpcChannel {
  std::string window_label;  // the webview that made the channel
  std::uint64_t id = 0;
};

// The bridge writes a channel as the text "__RUVOVI_CHANNEL__:<id>".
inline constexpr std::string_view kChannelPrefix = "__RUVOVI_CHANNEL__:";

template <>
struct ArgDecoder<IpcChannel> {
  static Result<IpcChannel> decode(const Json& value);
};

}  // namespace ruvovi
