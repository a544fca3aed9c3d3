/*
 * Decides which codecs a sender can use and translates between session description text and caps.
 * The codec tables feed everything: the first row is the default, sendable_codec() looks for the
 * first offered format that matches a row, and codec_preferences() writes the rows out as caps
 * with the chosen codec in front. h264_encoder_profile() is the gate for H264, as a format whose
 * profile it can't map is not sendable. The functions keep no state between calls.
 */
#include "calls/rtc/send_codecs.hpp"

#include <charconv>

#include "calls/sdp/fmtp.hpp"
#include "calls/sdp/rtpmap.hpp"
#include "calls/sdp/sdp_lines.hpp"

namespace ruvovi::rtc {
namespace {

// One codec as it goes into caps. The text in fields is pasted right after the clock rate, so it
// is either empty or begins with a comma.
struct CodecRow {
  EncoderKind encoder;
  const char* name;
  int payload;
  int clock_rate;
  const char* fields;  // more caps fields, in caps text
};

// Stands in for H264 when no id has been agreed; h264_encoder_profile() reads it as
// constrained-baseline.
constexpr const char* kDefaultProfileLevelId = "42e01f";

// Row order is preference order, and the first row is the default. Payload numbers must differ
// within a table, because its rows are offered together.
constexpr CodecRow kVideoCodecs[] = {
    {EncoderKind::Vp8, "VP8", 96, 90000, ""},
    {EncoderKind::Vp9, "VP9", 98, 90000, ""},
    {EncoderKind::H264, "H264", 102, 90000, ", packetization-mode=(string)1"},
};
constexpr CodecRow kAudioCodecs[] = {
    {EncoderKind::Opus, "OPUS", 111, 48000,
     ", encoding-params=(string)2, minptime=(string)10, useinbandfec=(string)1"},
};

std::span<const CodecRow> rows_of(MediaKind kind) {
  return kind == MediaKind::Video ? std::span<const CodecRow>(kVideoCodecs)
                                  : std::span<const CodecRow>(kAudioCodecs);
}

std::string feedback_fields(MediaKind kind) {
  std::string fields = ", rtcp-fb-transport-cc=(boolean)true";
  if (kind == MediaKind::Video) {
    fields += ", rtcp-fb-nack=(boolean)true, rtcp-fb-nack-pli=(boolean)true";
  }
  return fields;
}

// Encoding names compare without regard to ASCII case, so "opus" in a description matches the
// row's "OPUS".
bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (g_ascii_tolower(a[i]) != g_ascii_tolower(b[i])) return false;
  }
  return true;
}

// The payload types of an m= line, in its order.
std::vector<int> formats_of(std::string_view media_line) {
  std::vector<int> formats;
  std::size_t words = 0;
  while (!media_line.empty()) {
    // With no space left, find() gives npos and min() turns it into the full length, so the last
    // word is still read.
    const std::size_t end = std::min(media_line.find(' '), media_line.size());
    const std::string_view word = media_line.substr(0, end);
    media_line.remove_prefix(std::min(end + 1, media_line.size()));
    // The first three words are media, port and protocol: "m=video 9 UDP/TLS/RTP/SAVPF 96 98"
    // yields 96 and 98. Empty words from doubled spaces don't count.
    if (word.empty() || ++words <= 3) continue;
    int type = -1;
    const auto [last, error] = std::from_chars(word.data(), word.data() + word.size(), type);
    if (error == std::errc{} && last == word.data() + word.size() && type >= 0 && type <= 127) {
      formats.push_back(type);
    }
  }
  return formats;
}

// Both are views, so the text they point into must outlive the entry. A payload type with no
// rtpmap keeps an empty encoding, which matches no row.
struct Format {
  std::string_view encoding;
  std::string_view parameters;
};

// Returning nothing rejects only this payload type; sendable_codec() then tries the next.
std::optional<SendCodec> sendable(MediaKind kind, int payload, const Format& format) {
  const auto parameter = [&](std::string_view name) {
    return calls::fmtp_parameter(format.parameters, name);
  };
  for (const CodecRow& row : rows_of(kind)) {
    if (!same_letters(format.encoding, row.name)) continue;
    if (row.encoder == EncoderKind::Vp9) {
      // A missing profile-id counts as profile 0.
      const auto profile = parameter("profile-id");
      if (profile && *profile != "0") return std::nullopt;
    }
    if (row.encoder != EncoderKind::H264) return SendCodec{row.encoder, payload, ""};
    const auto mode = parameter("packetization-mode");
    const auto id = parameter("profile-level-id");
    // Unlike VP9's profile, H264's parameters must be present: a missing packetization-mode is
    // refused just like one other than 1.
    if (!mode || *mode != "1" || !id || !h264_encoder_profile(*id)) return std::nullopt;
    return SendCodec{row.encoder, payload, std::string(*id)};
  }
  return std::nullopt;
}

}  // namespace

// Ids must be unique within a section, so the audio-only extension takes 3, after the two that
// both kinds share.
ExtensionIdMap default_extension_ids(MediaKind kind) {
  ExtensionIdMap ids{{std::string(calls::kTransportWideCcUri), 1},
                     {std::string(calls::kSdesMidUri), 2}};
  if (kind == MediaKind::Audio) ids.emplace(std::string(kAudioLevelExtensionUri), 3);
  return ids;
}

SendCodec default_send_codec(MediaKind kind) {
  const CodecRow& row = rows_of(kind).front();
  return {row.encoder, row.payload, ""};
}

// Attributes are collected first because the order of the m= line decides, not that of the rtpmap
// lines. With "98 96" listed as VP9 and VP8, VP9 on 98 wins; if 98 has profile-id=2, VP8 on 96 is
// taken. The section must begin with its m= line.
std::optional<SendCodec> sendable_codec(MediaKind kind, std::string_view section) {
  const std::vector<std::string_view> lines = calls::sdp_lines(section);
  if (lines.empty()) return std::nullopt;
  std::map<int, Format> formats;
  for (std::string_view line : lines) {
    if (const auto map = calls::rtpmap_of(line))
      formats[map->payload_type].encoding = map->encoding;
    if (const auto fmtp = calls::fmtp_of(line)) {
      formats[fmtp->payload_type].parameters = fmtp->parameters;
    }
  }
  for (int payload : formats_of(lines.front())) {
    const auto format = formats.find(payload);
    if (format == formats.end()) continue;
    if (auto codec = sendable(kind, payload, format->second)) return codec;
  }
  return std::nullopt;
}

// Splits six hex digits into profile, constraint flags and level; the level is not looked at.
// 42e01f gives profile 0x42 and flags 0xe0, whose 0x40 bit means constrained-baseline, while
// 42001f gives plain baseline.
std::optional<std::string_view> h264_encoder_profile(std::string_view profile_level_id) {
  if (profile_level_id.size() != 6) return std::nullopt;
  unsigned value = 0;
  const auto [end, error] =
      std::from_chars(profile_level_id.data(), profile_level_id.data() + 6, value, 16);
  // The end check refuses text that is only partly hex, which from_chars would otherwise accept up
  // to the first bad character.
  if (error != std::errc{} || end != profile_level_id.data() + 6) return std::nullopt;
  const unsigned profile = value >> 16;
  const unsigned constraints = (value >> 8) & 0xff;
  if (profile == 0x42) return constraints & 0x40 ? "constrained-baseline" : "baseline";
  if (profile == 0x4d) return "main";
  if (profile == 0x64) return "high";
  return std::nullopt;
}

// The caller owns the returned caps. The sent codec leads with its negotiated number: if H264 is
// sent on 96, the result is H264 on 96, then VP9 on 98, and VP8 is dropped because 96 is its usual
// number.
GstCaps* codec_preferences(MediaKind kind, const SendCodec& sent,
                           const std::vector<GstRTPHeaderExtension*>& extensions) {
  const bool video = kind == MediaKind::Video;
  std::vector<CodecRow> rows;
  for (const CodecRow& row : rows_of(kind)) {
    if (row.encoder == sent.encoder)
      rows.insert(rows.begin(), {row.encoder, row.name, sent.payload, row.clock_rate, row.fields});
  }
  for (const CodecRow& row : rows_of(kind)) {
    // A codec whose usual number the sent one took is left out.
    if (row.encoder != sent.encoder && row.payload != sent.payload) rows.push_back(row);
  }
  GstCaps* all = gst_caps_new_empty();
  for (const CodecRow& row : rows) {
    std::string text = std::string("application/x-rtp, media=(string)") +
                       (video ? "video" : "audio") + ", encoding-name=(string)" + row.name +
                       ", payload=(int)" + std::to_string(row.payload) + ", clock-rate=(int)" +
                       std::to_string(row.clock_rate) + row.fields + feedback_fields(kind);
    if (row.encoder == EncoderKind::H264) {
      const bool agreed = row.encoder == sent.encoder && !sent.profile_level_id.empty();
      text += std::string(", profile-level-id=(string)") +
              (agreed ? sent.profile_level_id.c_str() : kDefaultProfileLevelId) +
              ", level-asymmetry-allowed=(string)1";
    }
    GstCaps* one = gst_caps_from_string(text.c_str());
    for (GstRTPHeaderExtension* extension : extensions) {
      gst_rtp_header_extension_set_caps_from_attributes(extension, one);
    }
    // The mid extension adds its value as "a-mid", which the payloader writes into its own caps
    // and refuses to find there already.
    gst_structure_remove_field(gst_caps_get_structure(one, 0), "a-mid");
    // Appending hands over ownership of the caps, so they are not released here.
    gst_caps_append(all, one);
  }
  return all;
}

}  // namespace ruvovi::rtc
