#include "calls/replace_slot_track.hpp"

#include "calls/placeholder_track.hpp"

namespace ruvovi::calls {

Result<void> replace_slot_track(rtc::PeerConnectionFactory& factory, rtc::RtpSender& sender,
                                std::shared_ptr<rtc::MediaTrack> track) {
  if (!track) {
    const std::shared_ptr<rtc::MediaTrack> current = sender.track();
    if (!current) return fail("missing-media-sender");
    auto placeholder = create_placeholder_track(
        factory, current->kind() == rtc::MediaKind::Video ? "video" : "audio");
    if (!placeholder) return fail(std::move(placeholder.error()));
    track = std::move(*placeholder);
  }
  return sender.set_track(std::move(track));
}

}  // namespace ruvovi::calls
