#pragma once
// What a sender offers and writes (rtc/ only): the codecs of its kind, the payload type it
// sends, and the header extensions its payloader puts on every packet.
#include <gst/gst.h>
#include <gst/rtp/rtp.h>

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "calls/rtc/types.hpp"
#include "calls/sdp/sfu_header_extensions.hpp"

namespace ruvovi::rtc {

inline constexpr std::string_view kAudioLevelExtensionUri =
    "urn:ietf:params:rtp-hdrext:ssrc-audio-level";

// URI to id.
using ExtensionIdMap = std::map<std::string, int, std::less<>>;

// The ids a new sender starts with, until a local description gives others.
ExtensionIdMap default_extension_ids(MediaKind kind);

// The payload type the sender's own encoding starts with, and its encoding's name in SDP.
int default_payload_type(MediaKind kind);
std::string_view sent_encoding_name(MediaKind kind);

// VP8, VP9 and H.264, or Opus; the sent encoding with `payload`, every one with the
// extensions' "extmap-<id>" fields.
GstCaps* codec_preferences(MediaKind kind, int payload,
                           const std::vector<GstRTPHeaderExtension*>& extensions);

}  // namespace ruvovi::rtc
