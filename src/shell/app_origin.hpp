#pragma once
// The application's own origin: the scheme that serves the interface and carries
// its requests.
#include <optional>
#include <string>
#include <string_view>

namespace ruvovi {

inline constexpr std::string_view kAppScheme = "ruvovi";
inline constexpr std::string_view kAppOrigin = "ruvovi://localhost";

// The full URL of a path or URL given in a window's settings ("index.html",
// "/call-window.html" or an absolute URL, which is kept as it is).
std::string app_url(std::string_view path_or_url);

// Whether a URL belongs to the application's origin (scheme and host exactly).
bool is_app_origin_url(std::string_view url);

// The decoded command name of an IPC path ("/__ipc/plugin%3Awindow%7Cshow"), or
// nothing when the path is not an IPC path or does not decode to valid text.
std::optional<std::string> ipc_command_of(std::string_view path);
// The same for a command name alone, as the bridge encodes it.
std::optional<std::string> command_name_of(std::string_view encoded);

inline constexpr std::string_view kIpcPrefix = "/__ipc/";
inline constexpr std::string_view kPayloadPrefix = "/__payload/";
inline constexpr std::string_view kListenPath = "/__listen";
inline constexpr std::string_view kWindowTokenPath = "/__window";

}  // namespace ruvovi
