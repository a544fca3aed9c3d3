#pragma once
#include <string>

#include "calls/local_media_track.hpp"
#include "calls/native_calls.hpp"
#include "core/app.hpp"

namespace ruvovi::calls {

// Every 100 ms until the flag is set; then removes the record if it still carries this very
// flag and tells every webview that the track ended.
void watch_media_ended(App& app, NativeCalls& calls, std::string id, EndedFlag flag);

}  // namespace ruvovi::calls
