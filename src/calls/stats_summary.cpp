#include "calls/stats_summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

#include "calls/enum_name.hpp"
#include "calls/stats_members.hpp"

namespace ruvovi::calls {
namespace {

enum class Kind { Text, Unsigned, Signed, Float, Boolean, Name };

struct Member {
  const char* key;
  const char* source;
  Kind kind;
};

struct Summary {
  std::string_view stats_type;
  const char* type;
  std::vector<Member> members;
};

const std::vector<Summary>& summaries() {
  static const std::vector<Summary> table = {
      {"codec", "codec", {{"id", "id", Kind::Text}, {"mimeType", "mimeType", Kind::Text}}},
      {"inbound-rtp",
       "inbound",
       {{"kind", "kind", Kind::Text},
        {"mid", "mid", Kind::Text},
        {"codecId", "codecId", Kind::Text},
        {"packets", "packetsReceived", Kind::Unsigned},
        {"bytes", "bytesReceived", Kind::Unsigned},
        {"lost", "packetsLost", Kind::Signed},
        {"jitter", "jitter", Kind::Float},
        {"frames", "framesDecoded", Kind::Unsigned},
        {"width", "frameWidth", Kind::Unsigned},
        {"height", "frameHeight", Kind::Unsigned},
        {"samples", "totalSamplesReceived", Kind::Unsigned},
        {"audioLevel", "audioLevel", Kind::Float},
        {"audioEnergy", "totalAudioEnergy", Kind::Float},
        {"concealedSamples", "concealedSamples", Kind::Unsigned}}},
      {"outbound-rtp",
       "outbound",
       {{"kind", "kind", Kind::Text},
        {"mid", "mid", Kind::Text},
        {"codecId", "codecId", Kind::Text},
        {"packets", "packetsSent", Kind::Unsigned},
        {"bytes", "bytesSent", Kind::Unsigned},
        {"frames", "framesEncoded", Kind::Unsigned},
        {"fps", "framesPerSecond", Kind::Float},
        {"width", "frameWidth", Kind::Unsigned},
        {"height", "frameHeight", Kind::Unsigned},
        {"active", "active", Kind::Boolean},
        {"encoder", "encoderImplementation", Kind::Text},
        {"qualityLimitedBy", "qualityLimitationReason", Kind::Name}}},
      {"media-source",
       "source",
       {{"kind", "kind", Kind::Text},
        {"track", "trackIdentifier", Kind::Text},
        {"frames", "frames", Kind::Unsigned},
        {"fps", "framesPerSecond", Kind::Float},
        {"samplesDuration", "totalSamplesDuration", Kind::Float},
        {"audioLevel", "audioLevel", Kind::Float}}},
      {"media-playout",
       "playout",
       {{"samplesDuration", "totalSamplesDuration", Kind::Float},
        {"samples", "totalSamplesCount", Kind::Unsigned}}},
  };
  return table;
}

// Integers as they are; a float in an integer member is cut toward zero.
std::int64_t signed_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it != object.end() && it->is_number_integer()) return it->get<std::int64_t>();
  const double number = stats_number(object, key);
  return std::abs(number) < 9e18 ? static_cast<std::int64_t>(number) : 0;  // NaN fails too
}

std::uint64_t unsigned_member(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it != object.end() && it->is_number_unsigned()) return it->get<std::uint64_t>();
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, signed_member(object, key)));
}

Json member_value(const Json& object, const Member& member) {
  switch (member.kind) {
    case Kind::Text:
      return stats_text(object, member.source);
    case Kind::Name:
      return enum_name(stats_text(object, member.source));
    case Kind::Boolean: {
      auto it = object.find(member.source);
      return it != object.end() && it->is_boolean() && it->get<bool>();
    }
    case Kind::Float: {
      const double number = stats_number(object, member.source);
      return std::isfinite(number) ? Json(number) : Json();
    }
    case Kind::Signed:
      return signed_member(object, member.source);
    case Kind::Unsigned:
      return unsigned_member(object, member.source);
  }
  return nullptr;
}

}  // namespace

std::optional<Json> summarize_rtc_stats(const Json& object) {
  if (!object.is_object()) return std::nullopt;
  const std::string type = stats_text(object, "type");
  for (const Summary& summary : summaries()) {
    if (summary.stats_type != type) continue;
    Json out = {{"type", summary.type}};
    for (const Member& member : summary.members) out[member.key] = member_value(object, member);
    return out;
  }
  return std::nullopt;
}

}  // namespace ruvovi::calls
