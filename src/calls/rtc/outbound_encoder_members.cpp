/*
 * Adds encoder details to the outbound streams of a stats report, in place. A first pass maps
 * codec ids to mime types and a second looks up each stream's codecId, so a codec object may come
 * after the stream that uses it.
 */
#include "calls/rtc/outbound_encoder_members.hpp"

#include <map>
#include <string>

namespace ruvovi::rtc {
namespace {

std::string text_member(const nlohmann::json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

std::string implementation_of(const std::string& mime_type) {
  return mime_type == "video/VP8" || mime_type == "video/VP9" ? "libvpx" : "";
}

}  // namespace

void add_outbound_encoder_members(nlohmann::json& report) {
  std::map<std::string, std::string> mime_by_id;
  for (const nlohmann::json& object : report) {
    if (text_member(object, "type") == "codec") {
      mime_by_id[text_member(object, "id")] = text_member(object, "mimeType");
    }
  }
  for (nlohmann::json& object : report) {
    if (text_member(object, "type") != "outbound-rtp") continue;
    // A codecId that matches no codec object gives an empty encoder name, as does any codec other
    // than VP8 and VP9.
    auto codec = mime_by_id.find(text_member(object, "codecId"));
    object["encoderImplementation"] =
        codec == mime_by_id.end() ? std::string() : implementation_of(codec->second);
    object["qualityLimitationReason"] = "none";
  }
}

}  // namespace ruvovi::rtc
