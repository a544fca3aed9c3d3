#pragma once
// A new track on a slot's sender, without renegotiation.
#include <memory>

#include "calls/rtc/peer_connection_factory.hpp"
#include "calls/rtc/rtp_sender.hpp"

namespace ruvovi::calls {

// No track: a new placeholder of the kind the sender now carries ("missing-media-sender" when
// it carries none).
Result<void> replace_slot_track(rtc::PeerConnectionFactory& factory, rtc::RtpSender& sender,
                                std::shared_ptr<rtc::MediaTrack> track);

}  // namespace ruvovi::calls
