/*
 * Takes the codec objects that name no payload type out of a statistics report, then appends one
 * decoding codec object for each listed mid that an inbound stream carries and points those
 * streams at it.
 */
#include "calls/rtc/received_codecs.hpp"

namespace ruvovi::rtc {
namespace {

bool is_unnamed_codec(const nlohmann::json& object) {
  return object.value("type", "") == "codec" && !object.contains("payloadType");
}

}  // namespace

void add_received_codecs(nlohmann::json& report, const std::vector<ReceivedCodec>& codecs) {
  nlohmann::json kept = nlohmann::json::array();
  for (nlohmann::json& object : report) {
    if (!is_unnamed_codec(object)) kept.push_back(std::move(object));
  }
  report = std::move(kept);
  for (const ReceivedCodec& codec : codecs) {
    // A negative payload type, the struct's default, means none is known; such an entry changes
    // nothing in the report.
    if (codec.payload_type < 0) continue;
    const std::string id = "codec-inbound-" + codec.mid;
    bool used = false;
    for (nlohmann::json& object : report) {
      if (object.value("type", "") != "inbound-rtp" || object.value("mid", "") != codec.mid)
        continue;
      object["codecId"] = id;
      used = true;
    }
    // A codec without an inbound stream adds no object, so each one appended here is referred to.
    if (!used) continue;
    report.push_back({{"type", "codec"},
                      {"id", id},
                      {"codecType", "decode"},
                      {"payloadType", codec.payload_type},
                      {"clockRate", codec.clock_rate}});
  }
}

}  // namespace ruvovi::rtc
