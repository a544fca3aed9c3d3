#pragma once
// Call-signalling records exchanged with the interface.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace ruvovi::calls
