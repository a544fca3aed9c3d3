#include "support/peer_reports.hpp"

#include "support/eventually.hpp"

namespace ruvovi::testing {

Json received_tracks(TestPeer& peer) {
  peer.send({{"op", "media"}});
  auto report = peer.wait_event("media");
  return report ? (*report)["tracks"] : Json::array();
}

bool peer_receives(TestPeer& peer, const std::string& kind,
                   const std::function<bool(const Json&)>& wanted,
                   const std::optional<std::string>& mid) {
  return eventually(
      [&] {
        for (const Json& track : received_tracks(peer)) {
          if (track["kind"] == kind && (!mid || track["mid"] == *mid) && wanted(track)) return true;
        }
        return false;
      },
      std::chrono::seconds(30));
}

}  // namespace ruvovi::testing
