#pragma once
// One peer connection the interface opened under its own id, and its open and close.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "calls/audio_device.hpp"
#include "calls/native_calls.hpp"
#include "calls/peer_events.hpp"
#include "calls/rtc/rtp_sender.hpp"
#include "calls/sdp/sfu_header_extensions.hpp"
#include "calls/signalling.hpp"
#include "core/app.hpp"
#include "core/async_mutex.hpp"

namespace ruvovi::calls {

struct ExtensionIdMap {
  std::mutex mutex;
  ExtensionIds ids;
};

// Received tracks: the id each stands under in the track registry ("peer id:track id") to the
// mid of the transceiver that received it.
struct RemoteTracks {
  std::mutex mutex;
  std::map<std::string, std::optional<std::string>> mids;
};

struct NativePeer {
  std::unique_ptr<ExtensionIdMap> extension_ids;  // only for peers opened with sfu
  std::shared_ptr<rtc::PeerConnection> connection;
  std::shared_ptr<DataChannelSlot> data_channel;
  std::shared_ptr<PeerEventSink> events;
  std::shared_ptr<std::atomic<bool>> closed;
  std::shared_ptr<GatheredCandidates> gathered_candidates;
  std::shared_ptr<RemoteTracks> remote_tracks;
  std::mutex senders_mutex;
  std::map<std::string, std::shared_ptr<rtc::RtpSender>> senders;  // by slot name
  AsyncMutex op_lock;  // one asynchronous command at a time
  std::mutex audio_holder_mutex;
  std::optional<AudioDeviceHolder> audio_holder;  // playout, unless data-only
};

struct PeerOpen {
  std::string id;
  std::vector<IceConfig> ice_servers;
  bool data_only = false;
  bool sfu = false;
  IpcChannel events;
};

Result<void> native_peer_open(NativeCalls& calls, App& app, const PeerOpen& open);
void native_peer_close(NativeCalls& calls, const std::string& id);

// Idempotent. No event of the peer reaches the interface once it has begun; its received
// tracks leave the registry.
void close_peer_session(NativeCalls& calls, NativePeer& peer);

// The peer under `id` unless it is unknown or closing: "native-peer-closed".
Result<std::shared_ptr<NativePeer>> get_open_peer(NativeCalls& calls, const std::string& id);

}  // namespace ruvovi::calls
