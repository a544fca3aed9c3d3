#include "calls/native_calls.hpp"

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
  std::unordered_map<std::string, std::shared_ptr<NativePeer>> taken;
  {
    std::lock_guard lock(calls.peers_mutex);
    taken.swap(calls.peers);
  }
  for (auto& [id, peer] : taken) close_peer_session(*peer);
}

}  // namespace ruvovi::calls
