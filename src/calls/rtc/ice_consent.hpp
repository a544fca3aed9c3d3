#pragma once
// Consent checks on a connected webrtcbin's selected ICE pairs: webrtcbin 1.22 never notices a
// remote that vanished, and libnice's keepalives come every 25 s. Each `check` a binding request
// goes out on every selected pair; any ICE peer answers one, whatever its own keepalive
// interval. Arrivals are read from the kernel's stamp of the last packet libnice took from the
// pair's socket. Nothing received for `disconnected` reports Disconnected, for `failed` Failed
// (the last report); anything received before that reports Connected again. A relayed pair is
// not listened to (libnice does not hand out the relay's socket) and never reported.
#include <gst/gst.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "calls/rtc/types.hpp"

namespace ruvovi::rtc {

struct ConsentLimits {
  std::chrono::milliseconds check{1000};
  std::chrono::milliseconds disconnected{4000};
  std::chrono::milliseconds failed{15000};
};

// The remote side's ICE credentials, from its description.
struct RemoteCredentials {
  std::string ufrag;
  std::string pwd;
};

class IceConsent {
 public:
  // Runs on the ICE agent's own thread; `remote` and `report` are called there.
  IceConsent(GstElement* webrtc, ConsentLimits limits, std::function<RemoteCredentials()> remote,
             std::function<void(PeerConnectionState)> report);
  // Stops the checks; no report starts after this returns.
  ~IceConsent();
  IceConsent(const IceConsent&) = delete;
  IceConsent& operator=(const IceConsent&) = delete;

 private:
  struct Checks;
  std::shared_ptr<Checks> checks_;
  GSource* timer_ = nullptr;
};

}  // namespace ruvovi::rtc
