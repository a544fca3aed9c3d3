/*
 * Writes signalling records as JSON and decodes them from command arguments. For Sdp and
 * Candidate, the writer and the decoder use the same member names, which must change together.
 * Each record decoder opens a reader with the record's name and field count, reads the fields by
 * position and name, and returns the first error it meets.
 */
#include "calls/signalling.hpp"

#include <limits>

namespace ruvovi::calls {

OrderedJson sdp_json(const Sdp& sdp) {
  OrderedJson out = OrderedJson::object();
  out["type"] = sdp.type;
  out["sdp"] = sdp.sdp;
  return out;
}

OrderedJson candidate_json(const Candidate& candidate) {
  OrderedJson out = OrderedJson::object();
  out["candidate"] = candidate.candidate;
  // An absent mid is written as null, so the key is present either way; the index below is treated
  // alike.
  out["sdpMid"] = candidate.sdp_mid ? OrderedJson(*candidate.sdp_mid) : OrderedJson();
  out["sdpMLineIndex"] =
      candidate.sdp_mline_index ? OrderedJson(*candidate.sdp_mline_index) : OrderedJson();
  return out;
}

}  // namespace ruvovi::calls

namespace ruvovi {
namespace {

// A type of its own gives the index a range-checked decoder without specialising ArgDecoder for
// std::int32_t itself.
struct MLineIndex {
  std::int32_t value;
};

}  // namespace

template <>
struct ArgDecoder<MLineIndex> {
  static Result<MLineIndex> decode(const Json& value) {
    auto wide = decode_signed(value, "i32");
    if (!wide) return fail(std::move(wide.error()));
    // The range is tested before the cast: 2147483648 gets an error instead of being narrowed to a
    // different number.
    if (*wide < std::numeric_limits<std::int32_t>::min() ||
        *wide > std::numeric_limits<std::int32_t>::max()) {
      return fail(invalid_value(value, "i32"));
    }
    return MLineIndex{static_cast<std::int32_t>(*wide)};
  }
};

Result<calls::Sdp> ArgDecoder<calls::Sdp>::decode(const Json& value) {
  // The count must stay in step with the fields read below, at positions 0 and 1.
  auto record = RecordReader::open(value, "Sdp", 2);
  if (!record) return fail(std::move(record.error()));
  auto type = record->required<std::string>(0, "type");
  if (!type) return fail(std::move(type.error()));
  auto sdp = record->required<std::string>(1, "sdp");
  if (!sdp) return fail(std::move(sdp.error()));
  return calls::Sdp{std::move(*type), std::move(*sdp)};
}

Result<calls::Candidate> ArgDecoder<calls::Candidate>::decode(const Json& value) {
  auto record = RecordReader::open(value, "Candidate", 3);
  if (!record) return fail(std::move(record.error()));
  auto candidate = record->required<std::string>(0, "candidate");
  if (!candidate) return fail(std::move(candidate.error()));
  auto mid = record->optional<std::string>(1, "sdpMid");
  if (!mid) return fail(std::move(mid.error()));
  auto index = record->optional<MLineIndex>(2, "sdpMLineIndex");
  if (!index) return fail(std::move(index.error()));
  // The index is unwrapped from its Result and then from its optional, so an absent one stays
  // nullopt and does not turn into 0.
  return calls::Candidate{std::move(*candidate), std::move(*mid),
                          *index ? std::optional<std::int32_t>((*index)->value) : std::nullopt};
}

// The urls must be present, while username and credential may each be left out.
Result<calls::IceConfig> ArgDecoder<calls::IceConfig>::decode(const Json& value) {
  auto record = RecordReader::open(value, "IceConfig", 3);
  if (!record) return fail(std::move(record.error()));
  auto urls = record->required<std::vector<std::string>>(0, "urls");
  if (!urls) return fail(std::move(urls.error()));
  auto username = record->optional<std::string>(1, "username");
  if (!username) return fail(std::move(username.error()));
  auto credential = record->optional<std::string>(2, "credential");
  if (!credential) return fail(std::move(credential.error()));
  return calls::IceConfig{std::move(*urls), std::move(*username), std::move(*credential)};
}

}  // namespace ruvovi
