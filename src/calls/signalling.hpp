#pragma once
// Call-signalling records exchanged with the interface, their argument decoders and writers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/decode.hpp"
#include "core/json.hpp"

namespace ruvovi::calls {

struct Sdp {
  std::string type;
  std::string sdp;
};

struct Candidate {
  std::string candidate;  // without the leading "a="
  std::optional<std::string> sdp_mid;
  std::optional<std::int32_t> sdp_mline_index;
};

struct IceConfig {
  std::vector<std::string> urls;
  std::optional<std::string> username;
  std::optional<std::string> credential;
};

// Written with their members in declared order.
OrderedJson sdp_json(const Sdp& sdp);
OrderedJson candidate_json(const Candidate& candidate);

}  // namespace ruvovi::calls

namespace ruvovi {

template <>
struct ArgDecoder<calls::Sdp> {
  static Result<calls::Sdp> decode(const Json& value);
};
template <>
struct ArgDecoder<calls::Candidate> {
  static Result<calls::Candidate> decode(const Json& value);
};
template <>
struct ArgDecoder<calls::IceConfig> {
  static Result<calls::IceConfig> decode(const Json& value);
};

}  // namespace ruvovi
