#include "support/synthetic_track.hpp"

#include <stdexcept>

#include "support/eventually.hpp"

namespace ruvovi::testing {

SyntheticTrack register_synthetic_video(CommandHarness& harness, const std::string& id) {
  auto source = std::make_shared<rtc::VideoSource>(false, 320, 240);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  auto track = rtc::VideoTrack::create(id, source);
  auto cell = std::make_shared<calls::ConstraintsCell>(calls::MediaConstraints{640, 480, 15});
  SyntheticTrack synthetic{id, source, flag, track, {}};
  synthetic.info = calls::register_media_track(harness.app, *harness.calls,
                                               {id, track, flag, cell, std::nullopt});
  return synthetic;
}

Bytes media_frame(CommandHarness& harness, const std::string& id) {
  Result<Answer> answer = harness.invoke_answer("native_media_frame", {{"id", id}});
  if (!answer) throw std::runtime_error(answer.error());
  return std::get<Bytes>(*answer);
}

std::optional<DecodedJpeg> feed_until(CommandHarness& harness, const SyntheticTrack& track,
                                      const std::shared_ptr<rtc::I420Buffer>& frame,
                                      const std::function<bool(const DecodedJpeg&)>& wanted) {
  std::optional<DecodedJpeg> seen;
  eventually([&] {
    track.source->push({frame, 0});
    seen = decode_jpeg(media_frame(harness, track.id));
    return seen && wanted(*seen);
  });
  if (seen && !wanted(*seen)) return std::nullopt;
  return seen;
}

}  // namespace ruvovi::testing
