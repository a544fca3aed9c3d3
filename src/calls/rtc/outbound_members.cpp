/*
 * Completes the outbound streams of a stats report in place, from two sources. The codec objects
 * of the report itself, gathered in a first pass so that their order does not matter, give the
 * encoder name. The caller's map of sent streams, looked up by ssrc, gives the active flag and,
 * for video, the encoder's frame counts and sizes.
 */
#include "calls/rtc/outbound_members.hpp"

#include <string>

namespace ruvovi::rtc {
namespace {

std::string text_member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

std::string implementation_of(const std::string& mime_type) {
  if (mime_type == "video/VP8" || mime_type == "video/VP9") return "libvpx";
  return mime_type == "video/H264" ? "OpenH264" : "";
}

// Returns nullptr when the object has no integer ssrc or the map has no entry for it. The result
// points into the caller's map, so it must not outlive that map.
const SentStream* sent_stream(const nlohmann::json& object,
                              const std::map<std::uint32_t, SentStream>& sent_by_ssrc) {
  auto ssrc = object.find("ssrc");
  if (ssrc == object.end() || !ssrc->is_number_integer()) return nullptr;
  auto sent = sent_by_ssrc.find(ssrc->get<std::uint32_t>());
  return sent == sent_by_ssrc.end() ? nullptr : &sent->second;
}

void set_encoded_members(nlohmann::json& object, const VideoMeterReading& encoded) {
  object["framesEncoded"] = encoded.frames;
  object["framesPerSecond"] = encoded.frames_per_second;
  object["frameWidth"] = encoded.width;
  object["frameHeight"] = encoded.height;
}

}  // namespace

void add_outbound_members(nlohmann::json& report,
                          const std::map<std::uint32_t, SentStream>& sent_by_ssrc) {
  std::map<std::string, std::string> mime_by_id;
  for (const nlohmann::json& object : report) {
    if (text_member(object, "type") == "codec") {
      mime_by_id[text_member(object, "id")] = text_member(object, "mimeType");
    }
  }
  for (nlohmann::json& object : report) {
    if (text_member(object, "type") != "outbound-rtp") continue;
    auto codec = mime_by_id.find(text_member(object, "codecId"));
    object["encoderImplementation"] =
        codec == mime_by_id.end() ? std::string() : implementation_of(codec->second);
    object["qualityLimitationReason"] = "none";
    const SentStream* sent = sent_stream(object, sent_by_ssrc);
    // A stream without a known sender is reported as inactive and, by the next line, gets no frame
    // members.
    object["active"] = sent && sent->active;
    if (sent && sent->kind == MediaKind::Video) set_encoded_members(object, sent->encoded);
  }
}

}  // namespace ruvovi::rtc
