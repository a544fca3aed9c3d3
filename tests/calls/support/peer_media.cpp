#include "support/peer_media.hpp"

#include <cmath>
#include <cstdlib>

#include "support/eventually.hpp"

namespace ruvovi::testing {

Json peer_media(TestPeer& peer) {
  peer.send({{"op", "media"}});
  auto report = peer.wait_event("media");
  return report ? (*report)["tracks"] : Json::array();
}

bool peer_sees(TestPeer& peer, const std::string& kind,
               const std::function<bool(const Json&)>& wanted) {
  return eventually(
      [&] {
        for (const Json& track : peer_media(peer)) {
          if (track["kind"] == kind && wanted(track)) return true;
        }
        return false;
      },
      std::chrono::seconds(30));
}

namespace {

// A spot of the peer's report: mean Y, U, V.
bool shows(const Json& spot, Rgb wanted) {
  if (!spot.is_array() || spot.size() != 3) return false;
  const double r = wanted.r, g = wanted.g, b = wanted.b;
  const double yuv[3] = {16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255,
                         128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255,
                         128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255};
  const int tolerance = 16;
  for (int i = 0; i < 3; ++i) {
    if (std::abs(spot[i].get<int>() - std::lround(yuv[i])) > tolerance) return false;
  }
  return true;
}

}  // namespace

std::function<bool(const Json&)> showing(Rgb colour, int width, int height) {
  return [=](const Json& track) {
    return track["width"] == width && track["height"] == height && shows(track["left"], colour) &&
           shows(track["right"], colour);
  };
}

}  // namespace ruvovi::testing
