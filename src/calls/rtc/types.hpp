#pragma once
// The WebRTC vocabulary the calls code speaks; nothing here names GStreamer.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace ruvovi::rtc {

enum class SdpType { Offer, Pranswer, Answer, Rollback };
std::string_view sdp_type_text(SdpType type);

// A description whose text has passed validation.
struct SessionDescription {
  SdpType type = SdpType::Offer;
  std::string sdp;
};

struct IceCandidate {
  std::string candidate;  // "candidate:..." without "a="
  std::optional<std::string> sdp_mid;
  std::optional<std::int32_t> sdp_mline_index;
};

struct IceServer {
  std::vector<std::string> urls;
  std::string username;
  std::string password;
};

enum class IceTransportPolicy { All, Relay };

// libnice gathers once per session; there is no continual gathering to ask for.
struct Configuration {
  std::vector<IceServer> servers;
  IceTransportPolicy transport_policy = IceTransportPolicy::All;
  // ICE on 127.0.0.1 alone, for connections that talk only to each other in this process;
  // otherwise loopback is skipped.
  bool loopback_only = false;
};

enum class PeerConnectionState { New, Connecting, Connected, Disconnected, Failed, Closed };
std::string_view peer_connection_state_text(PeerConnectionState state);

enum class IceGatheringState { New, Gathering, Complete };

enum class DataChannelState { Connecting, Open, Closing, Closed };
std::string_view data_channel_state_text(DataChannelState state);

struct DataChannelInit {
  bool ordered = true;
  std::optional<std::int32_t> max_retransmits;
  std::optional<std::int32_t> max_packet_life_time_ms;
  bool negotiated = false;
  std::string protocol;
};

enum class TransceiverDirection { SendRecv, SendOnly, RecvOnly, Inactive, Stopped };
enum class MediaKind { Audio, Video, Unknown };

class RtpSender;

struct TransceiverInfo {
  std::optional<std::string> mid;
  TransceiverDirection direction = TransceiverDirection::Inactive;
  std::optional<TransceiverDirection> current_direction;  // none before the first answer
  MediaKind kind = MediaKind::Unknown;
  std::shared_ptr<RtpSender> sender;  // the same object once this side sends on it
};

// Completion of one asynchronous WebRTC operation; the error is the full text.
template <class T>
using Completion = std::function<void(Result<T>)>;

}  // namespace ruvovi::rtc
