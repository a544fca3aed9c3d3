#pragma once
#include <string>
#include <string_view>

namespace ruvovi {

// The page side of the bridge (`window.__RUVOVI__`), injected at document start
// into top-level pages of the application's origin. It alone holds the launch's
// request secret and the token with which its page marks its own new-window requests.
std::string bridge_script(std::string_view request_secret, std::string_view open_token);

// The script-message handler that takes those marks.
inline constexpr const char* kOpenMarkHandler = "ruvoviOpen";
// The script-message handler that takes small commands and replies with their answers.
inline constexpr const char* kInvokeHandler = "ruvoviInvoke";

}  // namespace ruvovi
