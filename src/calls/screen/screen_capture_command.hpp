#pragma once
// Captures one screen or window into a new registered video track.
#include <asio/awaitable.hpp>

#include "core/command.hpp"

namespace ruvovi::calls {

inline constexpr std::string_view kCaptureSourceRequired = "NotFoundError: capture source required";
inline constexpr std::string_view kCaptureThreadRefused =
    "NotReadableError: screen capture thread could not start";

// Answers the track's MediaTrackInfo once the first frame went into its source.
asio::awaitable<Result<Answer>> native_screen_capture(Invocation& invocation);

}  // namespace ruvovi::calls
