/*
 * Starts GStreamer before a factory is handed out, and passes the playout mixer of the factory's
 * own audio device to each connection made, so that received audio has a place to go.
 */
#include "calls/rtc/peer_connection_factory.hpp"

#include "calls/rtc/gstreamer_start.hpp"
#include "calls/rtc/peer_connection_native.hpp"
#include "calls/rtc/rtc_error.hpp"

namespace ruvovi::rtc {

Result<std::shared_ptr<PeerConnectionFactory>> PeerConnectionFactory::create() {
  if (auto started = start_gstreamer(); !started) {
    return fail(rtc_error_text(RtcErrorKind::Internal, started.error()));
  }
  return std::make_shared<PeerConnectionFactory>();
}

Result<std::shared_ptr<PeerConnection>> PeerConnectionFactory::create_peer_connection(
    const Configuration& configuration) {
  return make_peer_connection(configuration, audio_device_.playout_mixer());
}

}  // namespace ruvovi::rtc
