#pragma once
// One transceiver as call diagnostics show it.
#include <memory>
#include <optional>
#include <string>

#include "calls/rtc/media_track.hpp"
#include "core/json.hpp"

namespace ruvovi::calls {

struct TransceiverView {
  std::optional<std::string> mid;
  rtc::TransceiverDirection direction = rtc::TransceiverDirection::Inactive;  // desired
  std::optional<rtc::TransceiverDirection> current_direction;  // none before the first answer
  std::shared_ptr<const rtc::MediaTrack> sender_track;
  std::shared_ptr<const rtc::MediaTrack> receiver_track;
};

// "direction" is the negotiated one ("None", "Some(SendRecv)"...); whether the enabled flags
// are shown follows the desired direction.
Json transceiver_diagnostics(const TransceiverView& transceiver);

}  // namespace ruvovi::calls
