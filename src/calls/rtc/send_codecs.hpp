#pragma once
// What a sender offers and writes (rtc/ only): the codecs of its kind, the one it sends, and
// the header extensions its payloader puts on every packet.
#include <gst/gst.h>
#include <gst/rtp/rtp.h>

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calls/rtc/encoder_rate.hpp"
#include "calls/rtc/types.hpp"
#include "calls/sdp/sfu_header_extensions.hpp"

namespace ruvovi::rtc {

inline constexpr std::string_view kAudioLevelExtensionUri =
    "urn:ietf:params:rtp-hdrext:ssrc-audio-level";

// URI to id.
using ExtensionIdMap = std::map<std::string, int, std::less<>>;

// The ids a new sender starts with, until a local description gives others.
ExtensionIdMap default_extension_ids(MediaKind kind);

// The codec a sender encodes and the payload type it sends it with; for H.264 also the
// profile-level-id the negotiation agreed (always with packetization-mode 1).
struct SendCodec {
  EncoderKind encoder = EncoderKind::Vp8;
  int payload = 0;
  std::string profile_level_id;
  bool operator==(const SendCodec&) const = default;
};

// VP8 or Opus at their usual numbers, until a description picks another.
SendCodec default_send_codec(MediaKind kind);

// The first format of a media section, in its m= line's order, that a sender of the kind
// encodes: VP8, VP9 of profile 0, H.264 in packetization-mode 1 of a profile openh264enc
// writes, or Opus. None when the section has none of them.
std::optional<SendCodec> sendable_codec(MediaKind kind, std::string_view section);

// openh264enc's "profile" for an H.264 profile-level-id: constrained-baseline, baseline, main
// or high; none for any other profile or a malformed id.
std::optional<std::string_view> h264_encoder_profile(std::string_view profile_level_id);

// The sent codec first, then the other codecs of the kind (VP8, VP9 and H.264, or Opus) at
// their usual numbers, every one with the extensions' "extmap-<id>" fields.
GstCaps* codec_preferences(MediaKind kind, const SendCodec& sent,
                           const std::vector<GstRTPHeaderExtension*>& extensions);

}  // namespace ruvovi::rtc
