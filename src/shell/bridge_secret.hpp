#pragma once
// The per-launch secrets that only the injected bridge of our top-level pages
// holds: one rides on every command request in a custom header (which a page of
// another origin cannot send without a preflight that the scheme never grants),
// the other marks the page's own new-window requests. Never in a URL, file or log.
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace ruvovi {

inline constexpr const char* kBridgeHeader = "X-Ruvovi-Bridge";

// 32 bytes from the kernel's CSPRNG (getrandom), as 64 hex digits.
Result<std::string> new_bridge_secret();

// Whether `given` equals `secret`, in time that does not depend on where they differ.
bool matches_secret(std::string_view secret, const char* given);

}  // namespace ruvovi
