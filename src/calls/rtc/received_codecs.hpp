#pragma once
// webrtcbin 1.22's decoding "codec" objects name no payload type, and every inbound stream
// points at the first of them. Ours come from the caps each receiving pad was linked with.
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ruvovi::rtc {

struct ReceivedCodec {
  std::string mid;
  int payload_type = -1;
  int clock_rate = 0;
};

// Drops the codec objects without a payload type; each inbound-rtp object of a listed mid
// points at a decoding codec object of its own ("codec-inbound-<mid>") with the payload type
// and clock rate. Runs before codec mime types are added.
void add_received_codecs(nlohmann::json& report, const std::vector<ReceivedCodec>& codecs);

}  // namespace ruvovi::rtc
