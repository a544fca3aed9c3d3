#include "calls/rtc/send_codecs.hpp"

namespace ruvovi::rtc {
namespace {

struct CodecRow {
  const char* name;
  int payload;
  int clock_rate;
  const char* fields;  // more caps fields, in caps text
};

constexpr CodecRow kVideoCodecs[] = {
    {"VP8", 96, 90000, ""},
    {"VP9", 98, 90000, ""},
    {"H264", 102, 90000,
     ", packetization-mode=(string)1, profile-level-id=(string)42e01f,"
     " level-asymmetry-allowed=(string)1"},
};
constexpr CodecRow kAudioCodecs[] = {
    {"OPUS", 111, 48000,
     ", encoding-params=(string)2, minptime=(string)10, useinbandfec=(string)1"},
};

std::string feedback_fields(MediaKind kind) {
  std::string fields = ", rtcp-fb-transport-cc=(boolean)true";
  if (kind == MediaKind::Video) {
    fields += ", rtcp-fb-nack=(boolean)true, rtcp-fb-nack-pli=(boolean)true";
  }
  return fields;
}

}  // namespace

ExtensionIdMap default_extension_ids(MediaKind kind) {
  ExtensionIdMap ids{{std::string(calls::kTransportWideCcUri), 1},
                     {std::string(calls::kSdesMidUri), 2}};
  if (kind == MediaKind::Audio) ids.emplace(std::string(kAudioLevelExtensionUri), 3);
  return ids;
}

int default_payload_type(MediaKind kind) {
  return kind == MediaKind::Video ? kVideoCodecs[0].payload : kAudioCodecs[0].payload;
}

std::string_view sent_encoding_name(MediaKind kind) {
  return kind == MediaKind::Video ? kVideoCodecs[0].name : kAudioCodecs[0].name;
}

GstCaps* codec_preferences(MediaKind kind, int payload,
                           const std::vector<GstRTPHeaderExtension*>& extensions) {
  const bool video = kind == MediaKind::Video;
  GstCaps* all = gst_caps_new_empty();
  bool first = true;
  for (const CodecRow& row :
       video ? std::span<const CodecRow>(kVideoCodecs) : std::span<const CodecRow>(kAudioCodecs)) {
    const int pt = first ? payload : row.payload;
    const bool taken = !first && pt == payload;
    first = false;
    if (taken) continue;  // the sent encoding moved onto this codec's usual number
    const std::string text = std::string("application/x-rtp, media=(string)") +
                             (video ? "video" : "audio") + ", encoding-name=(string)" + row.name +
                             ", payload=(int)" + std::to_string(pt) + ", clock-rate=(int)" +
                             std::to_string(row.clock_rate) + row.fields + feedback_fields(kind);
    GstCaps* one = gst_caps_from_string(text.c_str());
    for (GstRTPHeaderExtension* extension : extensions) {
      gst_rtp_header_extension_set_caps_from_attributes(extension, one);
    }
    // The mid extension adds its value as "a-mid", which the payloader writes into its own caps
    // and refuses to find there already.
    gst_structure_remove_field(gst_caps_get_structure(one, 0), "a-mid");
    gst_caps_append(all, one);
  }
  return all;
}

}  // namespace ruvovi::rtc
