#include "calls/native_calls.hpp"

#include "calls/media_tracks.hpp"
#include "calls/native_peer.hpp"

namespace ruvovi::calls {
namespace {

Result<CallRuntime*> runtime_locked(NativeCalls& calls) {
  if (calls.runtime) return &*calls.runtime;
  auto factory = rtc::PeerConnectionFactory::create();
  if (!factory) return fail("native-media-runtime: " + factory.error());
  auto connection = (*factory)->create_peer_connection({});
  if (!connection) return fail("native-media-runtime: " + connection.error());
  calls.runtime = CallRuntime{*connection, std::make_shared<AudioDeviceState>(*factory), *factory};
  return &*calls.runtime;
}

template <class Map>
Map take_all(std::mutex& mutex, Map& map) {
  Map taken;
  std::lock_guard lock(mutex);
  taken.swap(map);
  return taken;
}

std::vector<std::string> track_ids(NativeCalls& calls) {
  std::vector<std::string> ids;
  std::lock_guard lock(calls.tracks_mutex);
  for (const auto& [id, record] : calls.tracks) ids.push_back(id);
  return ids;
}

}  // namespace

Result<std::shared_ptr<rtc::PeerConnectionFactory>> get_peer_factory(NativeCalls& calls) {
  std::lock_guard lock(calls.runtime_mutex);
  return map_value(runtime_locked(calls), [](CallRuntime* runtime) { return runtime->factory; });
}

Result<std::shared_ptr<AudioDeviceState>> get_audio_device_state(NativeCalls& calls) {
  std::lock_guard lock(calls.runtime_mutex);
  return map_value(runtime_locked(calls),
                   [](CallRuntime* runtime) { return runtime->audio_device; });
}

void reset_native_calls(NativeCalls& calls) {
  for (auto& [id, stop_flag] : take_all(calls.captures_mutex, calls.captures)) *stop_flag = true;
  for (auto& [id, peer] : take_all(calls.peers_mutex, calls.peers))
    close_peer_session(calls, *peer);
  for (const std::string& id : track_ids(calls)) stop_media_track(calls, id);
}

}  // namespace ruvovi::calls
