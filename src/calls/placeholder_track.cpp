#include "calls/placeholder_track.hpp"

#include "calls/random_uuid.hpp"

namespace ruvovi::calls {

Result<std::shared_ptr<rtc::MediaTrack>> create_placeholder_track(rtc::PeerConnectionFactory&,
                                                                  std::string_view kind) {
  std::shared_ptr<rtc::MediaTrack> track;
  if (kind == "audio") {
    track = rtc::AudioTrack::create(random_uuid(), std::make_shared<rtc::AudioSource>());
  } else if (kind == "video") {
    track =
        rtc::VideoTrack::create(random_uuid(), std::make_shared<rtc::VideoSource>(false, 320, 240));
  } else {
    return fail("invalid-media-kind");
  }
  track->set_enabled(false);
  return track;
}

}  // namespace ruvovi::calls
