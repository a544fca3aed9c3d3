#include "calls/native_peer.hpp"

#include "calls/peer_tracks.hpp"

namespace ruvovi::calls {
namespace {

rtc::Configuration peer_configuration(const std::vector<IceConfig>& servers) {
  rtc::Configuration configuration;
  for (const IceConfig& server : servers) {
    configuration.servers.push_back(
        {server.urls, server.username.value_or(""), server.credential.value_or("")});
  }
  return configuration;
}

}  // namespace

Result<void> native_peer_open(NativeCalls& calls, App& app, const PeerOpen& open) {
  std::lock_guard peers_lock(calls.peers_mutex);
  if (calls.peers.contains(open.id)) return fail("native-peer-exists");
  auto factory = get_peer_factory(calls);
  if (!factory) return fail(std::move(factory.error()));
  const rtc::Configuration configuration = peer_configuration(open.ice_servers);

  std::optional<AudioDeviceHolder> holder;
  if (!open.data_only) {
    auto device = get_audio_device_state(calls);
    if (!device) return fail(std::move(device.error()));
    auto started = native_audio_start(*device, AudioDirection::Playout);
    if (!started) return fail(std::move(started.error()));
    holder.emplace(std::move(*started));
  }
  auto connection = (*factory)->create_peer_connection(configuration);
  if (!connection) return fail(std::move(connection.error()));  // the holder stops here

  auto peer = std::make_shared<NativePeer>();
  peer->closed = std::make_shared<std::atomic<bool>>(false);
  peer->gathered_candidates = std::make_shared<GatheredCandidates>();
  peer->remote_tracks = std::make_shared<RemoteTracks>();
  peer->data_channel = std::make_shared<DataChannelSlot>();
  peer->events = std::make_shared<PeerEventSink>(app.shell, open.events);
  register_peer_callbacks(**connection, peer->closed, peer->gathered_candidates, peer->data_channel,
                          peer->events);
  register_track_callback(**connection, app, calls, open.id, peer->closed, peer->remote_tracks,
                          peer->events);
  if (open.sfu) peer->extension_ids = std::make_unique<ExtensionIdMap>();
  peer->connection = std::move(*connection);
  if (holder) peer->audio_holder.emplace(std::move(*holder));
  calls.peers.emplace(open.id, std::move(peer));
  return {};
}

void native_peer_close(NativeCalls& calls, const std::string& id) {
  std::shared_ptr<NativePeer> removed;
  {
    std::lock_guard lock(calls.peers_mutex);
    if (auto it = calls.peers.find(id); it != calls.peers.end()) {
      removed = std::move(it->second);
      calls.peers.erase(it);
    }
  }
  if (removed) close_peer_session(calls, *removed);
}

void close_peer_session(NativeCalls& calls, NativePeer& peer) {
  if (peer.closed->exchange(true)) return;
  peer.connection->set_on_data_channel(nullptr);
  {
    std::lock_guard lock(peer.data_channel->mutex);
    if (auto channel = std::exchange(peer.data_channel->channel, nullptr)) {
      channel->clear_callbacks();
      channel->close();
    }
  }
  peer.connection->set_on_track(nullptr);
  peer.connection->set_on_ice_candidate(nullptr);
  peer.connection->set_on_connection_state(nullptr);
  peer.connection->close();
  stop_remote_tracks(calls, *peer.remote_tracks);
  std::lock_guard lock(peer.audio_holder_mutex);
  peer.audio_holder.reset();  // the last playout holder switches playout off
}

Result<std::shared_ptr<NativePeer>> get_open_peer(NativeCalls& calls, const std::string& id) {
  std::lock_guard lock(calls.peers_mutex);
  auto it = calls.peers.find(id);
  if (it == calls.peers.end() || it->second->closed->load()) return fail("native-peer-closed");
  return it->second;
}

}  // namespace ruvovi::calls
