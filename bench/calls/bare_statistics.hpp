#pragma once
// The bare statistics requests of some connections, one after the other.
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

#include "calls/rtc/peer_connection.hpp"
#include "core/json.hpp"

namespace ruvovi::calls {

inline void bare_statistics(const std::vector<std::shared_ptr<rtc::PeerConnection>>& connections) {
  for (const auto& connection : connections) {
    std::promise<bool> answered;
    connection->get_stats([&](Result<Json> report) { answered.set_value(report.has_value()); });
    if (!answered.get_future().get()) throw std::runtime_error("statistics failed");
  }
}

}  // namespace ruvovi::calls
