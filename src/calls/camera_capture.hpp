#pragma once
// A new camera track fed by its own capture thread, registered once the thread has started.
#include <asio/awaitable.hpp>
#include <memory>

#include "calls/capture_session.hpp"
#include "calls/local_media_track.hpp"
#include "calls/native_calls.hpp"
#include "core/app.hpp"

namespace ruvovi::calls {

inline constexpr std::string_view kCameraTimedOut =
    "NotReadableError: camera initialization timed out";

// On failure the session's stop flag is set, so a thread still starting ends.
asio::awaitable<Result<MediaTrackInfo>> capture_camera(App& app, std::shared_ptr<NativeCalls> calls,
                                                       const CaptureSession& session,
                                                       const Json& constraints);

}  // namespace ruvovi::calls
