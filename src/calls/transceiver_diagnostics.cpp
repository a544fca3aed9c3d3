#include "calls/transceiver_diagnostics.hpp"

namespace ruvovi::calls {
namespace {

std::string debug_form(const std::optional<rtc::TransceiverDirection>& direction) {
  if (!direction) return "None";
  switch (*direction) {
    case rtc::TransceiverDirection::SendRecv:
      return "Some(SendRecv)";
    case rtc::TransceiverDirection::SendOnly:
      return "Some(SendOnly)";
    case rtc::TransceiverDirection::RecvOnly:
      return "Some(RecvOnly)";
    case rtc::TransceiverDirection::Inactive:
      return "Some(Inactive)";
    case rtc::TransceiverDirection::Stopped:
      return "Some(Stopped)";
  }
  return "None";
}

Json enabled_or_null(bool shown, const std::shared_ptr<const rtc::MediaTrack>& track) {
  return shown && track ? Json(track->enabled()) : Json();
}

}  // namespace

Json transceiver_diagnostics(const TransceiverView& transceiver) {
  using rtc::TransceiverDirection;
  const TransceiverDirection direction = transceiver.direction;
  const bool sends =
      direction == TransceiverDirection::SendRecv || direction == TransceiverDirection::SendOnly;
  const bool receives =
      direction == TransceiverDirection::SendRecv || direction == TransceiverDirection::RecvOnly;
  return {{"direction", debug_form(transceiver.current_direction)},
          {"mid", text_or_null(transceiver.mid)},
          {"receiverEnabled", enabled_or_null(receives, transceiver.receiver_track)},
          {"senderEnabled", enabled_or_null(sends, transceiver.sender_track)}};
}

}  // namespace ruvovi::calls
