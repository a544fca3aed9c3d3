#pragma once
// A new microphone track on the one shared recording.
#include "calls/capture_session.hpp"
#include "calls/local_media_track.hpp"
#include "calls/native_calls.hpp"
#include "core/app.hpp"

namespace ruvovi::calls {

// Registers a track holding a recording holder, unless the session was aborted.
Result<MediaTrackInfo> capture_microphone(App& app, NativeCalls& calls,
                                          const CaptureSession& session);

}  // namespace ruvovi::calls
