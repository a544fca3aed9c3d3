#include "support/peer_reports.hpp"

#include <cmath>
#include <cstdlib>

#include "support/eventually.hpp"

namespace ruvovi::testing {

namespace {

// A spot of the peer's report (mean Y, U, V) against an RGB colour, within what JPEG and video
// coding change.
bool shows(const Json& spot, Rgb wanted) {
  if (!spot.is_array() || spot.size() != 3) return false;
  const double r = wanted.r, g = wanted.g, b = wanted.b;
  const double yuv[3] = {16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255,
                         128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255,
                         128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255};
  for (int i = 0; i < 3; ++i) {
    if (std::abs(spot[i].get<int>() - std::lround(yuv[i])) > 24) return false;
  }
  return true;
}

constexpr Rgb kTestCameraColour{40, 90, 200};

}  // namespace

bool flowing(const Json& track) { return track["count"].get<int>() > 3 && track["agoMs"] < 500; }

bool heard_at(const Json& track, int hertz) {
  return track["count"].get<int>() > 50 && std::abs(track["pitch"].get<int>() - hertz) < 15;
}

Result<void> heard_throughout(TestPeer& peer, const std::function<bool(const Json&)>& which,
                              int hertz, int window_chunks) {
  // Loss and concealment on a loaded machine may cost a few chunks, a stall most of them.
  constexpr double kSounding = 0.8;
  Json seen;
  auto reached = [&](const std::function<bool(const Json&)>& wanted) {
    return eventually(
        [&] {
          for (const Json& track : received_tracks(peer)) {
            if (track["kind"] != "audio" || !which(track)) continue;
            seen = track;
            return wanted(track);
          }
          return false;
        },
        std::chrono::seconds(60));
  };
  if (!reached([&](const Json& t) { return heard_at(t, hertz); }))
    return fail("never heard: " + seen.dump());
  const Json start = seen;
  if (!reached(
          [&](const Json& t) { return t["chunks"] >= start["chunks"].get<int>() + window_chunks; }))
    return fail("played out no more: " + seen.dump());
  const double sounding = double(seen["count"].get<int>() - start["count"].get<int>()) /
                          (seen["chunks"].get<int>() - start["chunks"].get<int>());
  if (sounding < kSounding || seen["packets"] <= start["packets"] || !heard_at(seen, hertz)) {
    return fail("heard " + std::to_string(sounding) + " of the window: from " + start.dump() +
                " to " + seen.dump());
  }
  return {};
}

std::function<bool(const Json&)> showing(Rgb colour, int width, int height) {
  return [=](const Json& track) {
    return track["width"] == width && track["height"] == height && shows(track["left"], colour) &&
           shows(track["right"], colour);
  };
}

bool shows_test_camera(const Json& track) {
  return track["count"].get<int>() > 30 && showing(kTestCameraColour, 320, 180)(track);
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
