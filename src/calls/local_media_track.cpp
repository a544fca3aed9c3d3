#include "calls/local_media_track.hpp"

namespace ruvovi::calls {
namespace {

OrderedJson optional_side(const std::optional<std::uint32_t>& side) {
  return side ? OrderedJson(*side) : OrderedJson(nullptr);
}

}  // namespace

OrderedJson media_track_info_json(const MediaTrackInfo& info) {
  OrderedJson json = OrderedJson::object();
  json["id"] = info.id;
  json["kind"] = info.kind == rtc::MediaKind::Video ? "video" : "audio";
  json["width"] = optional_side(info.width);
  json["height"] = optional_side(info.height);
  return json;
}

}  // namespace ruvovi::calls
