#include "support/peer_reports.hpp"

#include <cstdlib>

#include "support/eventually.hpp"

namespace ruvovi::testing {

namespace {

// The test camera's grey-blue (40, 90, 200) as Y, U, V in BT.601 studio range, within what
// JPEG and video coding change.
bool test_camera_colour(const Json& seen) {
  constexpr int kYuv[] = {91, 184, 98};
  if (!seen.is_array() || seen.size() != 3) return false;
  for (std::size_t i = 0; i < 3; ++i) {
    if (std::abs(seen[i].get<int>() - kYuv[i]) > 24) return false;
  }
  return true;
}

}  // namespace

bool heard_at(const Json& track, int hertz) {
  return track["count"].get<int>() > 50 && std::abs(track["pitch"].get<int>() - hertz) < 15;
}

bool shows_test_camera(const Json& track) {
  return track["count"].get<int>() > 30 && track["width"] == 320 && track["height"] == 180 &&
         test_camera_colour(track["left"]) && test_camera_colour(track["right"]);
}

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
