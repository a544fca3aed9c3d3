#include "support/janus_media.hpp"

#include "support/eventually.hpp"
#include "support/synthetic_track.hpp"

namespace ruvovi::testing {

SentMedia send_media(CommandHarness& harness, const std::string& peer, bool send_only) {
  SentMedia sent{SyntheticFeed::pattern(harness, peer + "-camera"),
                 SyntheticFeed::tone(harness, peer + "-mic")};
  auto declared =
      harness.invoke("native_peer_slots",
                     {{"id", peer},
                      {"slots",
                       {{{"slot", "camera"}, {"kind", "video"}, {"trackId", peer + "-camera"}},
                        {{"slot", "mic"}, {"kind", "audio"}, {"trackId", peer + "-mic"}}}},
                      {"sendOnly", send_only}});
  if (!declared) throw std::runtime_error("slots refused: " + declared.error());
  return sent;
}

std::optional<std::map<std::string, Json>> received_tracks(CommandHarness& harness,
                                                           std::uint64_t channel) {
  std::map<std::string, Json> tracks;
  const bool both = eventually(
      [&] {
        for (const Json& e : harness.channel_events(channel)) {
          if (e["type"] == "track") tracks.insert_or_assign(e["track"]["kind"], e);
        }
        return tracks.size() == 2;
      },
      std::chrono::seconds(60));
  if (!both) return std::nullopt;
  return tracks;
}

bool shows_pattern(const DecodedJpeg& jpeg) {
  const int row = jpeg.height / 2;
  return near(jpeg.at(jpeg.width / 4, row), {255, 0, 0}, 48) &&
         near(jpeg.at(jpeg.width * 3 / 4, row), {0, 0, 255}, 48);
}

bool snapshot_becomes(CommandHarness& harness, const std::string& track,
                      const std::function<bool(const DecodedJpeg&)>& wanted) {
  return eventually(
      [&] {
        std::optional<DecodedJpeg> jpeg;
        try {
          jpeg = decode_jpeg(media_frame(harness, track));
        } catch (const std::exception&) {
          return false;  // no frame yet
        }
        return jpeg && wanted(*jpeg);
      },
      std::chrono::seconds(60));
}

}  // namespace ruvovi::testing
