#pragma once
// The registry of media tracks in NativeCalls.
#include <memory>
#include <string>

#include "calls/local_media_track.hpp"
#include "calls/native_calls.hpp"
#include "core/app.hpp"

namespace ruvovi::calls {

inline constexpr std::string_view kMediaEndedEvent = "native-media-ended";
inline constexpr std::string_view kMediaTrackEnded = "media-track-ended";

// An id already registered keeps its record: the new holder is stopped and the answer
// describes the existing record.
MediaTrackInfo register_media_track(App& app, NativeCalls& calls, NewMediaTrack added);
void stop_media_track(NativeCalls& calls, const std::string& id);
void drop_media_track_record(std::unique_ptr<LocalMediaTrack> record);
Result<std::shared_ptr<rtc::MediaTrack>> media_track_of(NativeCalls& calls, const std::string& id);

}  // namespace ruvovi::calls
