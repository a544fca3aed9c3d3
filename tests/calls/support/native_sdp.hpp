#pragma once
// One native_peer_sdp step of the peer `id`, gathering candidates.
#include <string>

#include "support/command_harness.hpp"

namespace ruvovi::testing {

inline Result<Json> native_sdp(CommandHarness& harness, const std::string& id,
                               const std::string& operation, Json description = nullptr) {
  return harness.invoke(
      "native_peer_sdp",
      {{"id", id}, {"operation", operation}, {"sdp", std::move(description)}, {"gather", true}});
}

}  // namespace ruvovi::testing
