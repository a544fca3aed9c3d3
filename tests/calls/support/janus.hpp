#pragma once
// Janus for the call tests: janus/janus.mjs starts it inside the test's namespace and relays its
// HTTP API as JSON lines. Handles are named by the test.
#include <string>

#include "core/result.hpp"
#include "support/test_peer.hpp"

namespace ruvovi::testing {

class Janus {
 public:
  Janus();

  Result<void> attach(const std::string& handle, const std::string& plugin);
  // The plugin's answer {data, jsep} to `body`, sent with `jsep` unless that is null.
  Result<Json> message(const std::string& handle, const Json& body, const Json& jsep = nullptr);
  // The next event of this Janus type ("webrtcup", "hangup", ...) for the handle.
  std::optional<Json> wait_event(const std::string& handle, const std::string& type);
  // SIGKILL to Janus, mid-call.
  void kill();

 private:
  Result<Json> reply(const std::string& handle);
  TestPeer driver_;
};

}  // namespace ruvovi::testing
