#include "calls/peer_events.hpp"

#include "calls/office_chat.hpp"

namespace ruvovi::calls {

void PeerEventSink::send(const OrderedJson& event) const {
  std::string text;
  try {
    text = event.dump();
  } catch (const OrderedJson::exception&) {
    return;
  }
  shell_.send_channel(channel_, std::move(text));
}

OrderedJson connection_event(rtc::PeerConnectionState state) {
  OrderedJson event = OrderedJson::object();
  event["type"] = "connection";
  event["state"] = rtc::peer_connection_state_text(state);
  return event;
}

OrderedJson ice_event(const Candidate& candidate) {
  OrderedJson event = OrderedJson::object();
  event["type"] = "ice";
  event["candidate"] = candidate_json(candidate);
  return event;
}

OrderedJson data_state_event(rtc::DataChannelState state) {
  OrderedJson event = OrderedJson::object();
  event["type"] = "dataState";
  event["state"] = rtc::data_channel_state_text(state);
  return event;
}

OrderedJson data_message_event(std::string_view text) {
  OrderedJson event = OrderedJson::object();
  event["type"] = "dataMessage";
  event["text"] = text;
  return event;
}

void register_peer_callbacks(rtc::PeerConnection& connection,
                             std::shared_ptr<std::atomic<bool>> closed,
                             std::shared_ptr<GatheredCandidates> candidates,
                             std::shared_ptr<DataChannelSlot> slot,
                             std::shared_ptr<PeerEventSink> events) {
  connection.set_on_connection_state([closed, events](rtc::PeerConnectionState state) {
    if (closed->load()) return;
    events->send(connection_event(state));
  });
  connection.set_on_ice_candidate([closed, candidates, events](const rtc::IceCandidate& local) {
    if (closed->load()) return;
    Candidate candidate{local.candidate, local.sdp_mid, local.sdp_mline_index};
    {
      std::lock_guard lock(candidates->mutex);
      candidates->list.push_back(candidate);
    }
    events->send(ice_event(candidate));
  });
  connection.set_on_data_channel([closed, slot, events](std::shared_ptr<rtc::DataChannel> channel) {
    if (closed->load()) {
      channel->close();
      return;
    }
    adopt_data_channel(std::move(channel), *slot, events);
  });
}

}  // namespace ruvovi::calls
