// Frames from source to snapshot: the size rule, the constraint readers, the snapshot pace,
// muted tracks, and the JPEG a frame becomes.
#include <gtest/gtest.h>

#include "calls/frame_delivery.hpp"
#include "calls/frame_snapshot.hpp"
#include "calls/media_constraints.hpp"
#include "support/jpeg_image.hpp"

namespace ruvovi::calls {
namespace {

using testing::decode_jpeg;
using testing::near;
using testing::Rgb;
using testing::solid_frame;

// Frames and settings are followed through pure rules first (fitting a size, reading constraints,
// pacing) and then through real sources and tracks into a sink, an RGB buffer or a decoded JPEG.
// Expected results stand in tables, so a new rule is mostly a new row. Colours are compared with a
// tolerance once a frame has been converted or compressed, while sizes must match exactly.
TEST(FrameSize, FitsWithinLimitsKeepingAspectNeverEnlargingEvenSides) {
  struct Case {
    FrameSize frame, limits, fitted;
  };
  // 4000 x 100 is scaled by 3840 / 4000 = 0.96 to 3840 x 96. 641 x 479 already fits, so each odd
  // side only drops by one, to 640 x 478. No side goes below 2, which is why 1 x 1 and even 0 x 0
  // give 2 x 2, the one case where a side grows.
  const Case cases[] = {
      {{1, 1}, {3840, 2160}, {2, 2}},
      {{7680, 4320}, {3840, 2160}, {3840, 2160}},
      {{2560, 1440}, {1920, 1080}, {1920, 1080}},
      {{1366, 768}, {3840, 2160}, {1366, 768}},
      {{641, 479}, {3840, 2160}, {640, 478}},
      {{3, 5}, {3840, 2160}, {2, 4}},
      {{0, 0}, {320, 240}, {2, 2}},
      {{4000, 100}, {3840, 2160}, {3840, 96}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_within(c.frame, c.limits), c.fitted) << c.frame.width << " x " << c.frame.height;
  }
}

TEST(MediaConstraintsJson, MembersReadAsTheTableSays) {
  // The current values differ from the camera defaults in every member, so each row shows which of
  // the two a missing or unusable member falls back to.
  constexpr MediaConstraints kCurrent{640, 480, 15};
  constexpr MediaConstraints kCamera{320, 240, 12};
  struct Case {
    const char* json;
    MediaConstraints merged, camera;
  };
  // A usable max wins over ideal, so 640 with a max of 1280 gives 1280, while a max of -1 is
  // ignored and leaves 800. Whole numbers are clamped: rate 0 becomes 2, 61 becomes 60, height
  // 10000 becomes 2160, and the largest 64-bit width becomes 3840 without turning negative.
  // Negative values, fractions, strings and an exact member count as absent.
  const Case cases[] = {
      {R"({"width":{"ideal":640,"max":1280}})", {1280, 480, 15}, {1280, 240, 12}},
      {R"({"width":{"ideal":800,"max":-1}})", {800, 480, 15}, {800, 240, 12}},
      {R"({"frameRate":0})", {640, 480, 2}, {320, 240, 2}},
      {R"({"height":10000})", {640, 2160, 15}, {320, 2160, 12}},
      {R"({"width":18446744073709551615,"frameRate":61})", {3840, 480, 60}, {3840, 240, 60}},
      {R"({"width":640.5})", kCurrent, kCamera},
      {R"({"frameRate":29.97})", kCurrent, kCamera},
      {R"({"frameRate":-5})", kCurrent, kCamera},
      {R"({"frameRate":"30"})", kCurrent, kCamera},
      {R"({"width":null,"height":{"exact":100}})", kCurrent, kCamera},
      {"null", kCurrent, kCamera},
      {"[]", kCurrent, kCamera},
      {"{}", kCurrent, kCamera},
  };
  for (const Case& c : cases) {
    const Json json = Json::parse(c.json);
    EXPECT_EQ(merge_media_constraints(json, kCurrent), c.merged) << c.json;
    EXPECT_EQ(parse_media_constraints(json, CaptureKind::Camera), c.camera) << c.json;
  }
  // The defaults depend on the capture kind: with no constraints at all, a screen gets 1920 x 1080
  // at 15.
  EXPECT_EQ(parse_media_constraints(Json(nullptr), CaptureKind::Screen),
            (MediaConstraints{1920, 1080, 15}));
}

TEST(SnapshotPacer, TakesTheFirstFrameThenOneFrameIn66Milliseconds) {
  using namespace std::chrono_literals;
  const SnapshotPacer::Clock::time_point start{1000s};
  SnapshotPacer pacer(start);
  struct Step {
    std::chrono::nanoseconds at;
    bool taken;
  };
  // One nanosecond short of 66 ms is refused. The frame at 66 ms is taken, so the next is due at
  // 132 ms and 131 ms is too early. A time before the start is refused too, and the frame at 198
  // ms is still taken afterwards.
  const Step steps[] = {{0ns, true},    {1ms, false},  {65'999'999ns, false}, {66ms, true},
                        {131ms, false}, {132ms, true}, {-5s, false},          {132ms + 66ms, true}};
  for (const Step& step : steps) {
    EXPECT_EQ(pacer.take(start + step.at), step.taken) << step.at.count();
  }
}

// Audio samples are copied into vectors of its own, so they can be compared after the push has
// returned. It has no lock and relies on frames arriving on the thread that pushes them.
class CountingSink : public rtc::FrameSink<rtc::VideoFrame>,
                     public rtc::FrameSink<rtc::AudioFrame> {
 public:
  void on_frame(const rtc::VideoFrame& frame) override { video.push_back(frame); }
  void on_frame(const rtc::AudioFrame& frame) override {
    audio.emplace_back(frame.samples.begin(), frame.samples.end());
  }
  std::vector<rtc::VideoFrame> video;
  std::vector<std::vector<std::int16_t>> audio;
};

TEST(MediaTrack, DisabledTracksHandOnBlackAndSilenceOfTheSameShape) {
  auto video_source = std::make_shared<rtc::VideoSource>(false, 320, 240);
  auto audio_source = std::make_shared<rtc::AudioSource>();
  auto video = rtc::VideoTrack::create("v", video_source);
  auto audio = rtc::AudioTrack::create("a", audio_source);
  CountingSink sink;
  video->add_sink(&sink);
  audio->add_sink(&sink);
  const std::vector<std::int16_t> tone(480, 1000);
  // On, off, on: index 1 of each list is the muted frame, and index 2 shows that muting did not
  // write into the samples the source still shares.
  for (bool enabled : {true, false, true}) {
    ASSERT_TRUE(video->set_enabled(enabled));
    ASSERT_TRUE(audio->set_enabled(enabled));
    video_source->push({solid_frame(66, 38, {200, 40, 40}), 7});
    audio_source->push({tone, 48000, 1});
  }
  ASSERT_EQ(sink.video.size(), 3u);
  ASSERT_EQ(sink.audio.size(), 3u);
  const rtc::I420Buffer& black = *sink.video[1].buffer;
  EXPECT_EQ(black.width(), 66);
  EXPECT_EQ(black.height(), 38);
  // Black in I420 is luma 0 with chroma at its midpoint of 128; chroma of 0 would show as green.
  EXPECT_EQ(black.y()[0], 0);
  EXPECT_EQ(black.u()[0], 128);
  EXPECT_EQ(sink.video[1].timestamp_us, 7);
  EXPECT_EQ(sink.audio[1], std::vector<std::int16_t>(480, 0));
  EXPECT_EQ(sink.audio[2], tone);
  EXPECT_NE(sink.video[2].buffer->y()[0], 0);

  video->remove_sink(&sink);
  video_source->push({solid_frame(2, 2, {0, 0, 0}), 8});
  EXPECT_EQ(sink.video.size(), 3u);
}

// The result tells whether the track is still live, not whether the state changed: repeating a
// state succeeds, and after end() both values are refused.
TEST(MediaTrack, EnablingTwiceSucceedsAndAnEndedTrackRefuses) {
  auto track = rtc::VideoTrack::create("v", std::make_shared<rtc::VideoSource>(true, 2, 2));
  EXPECT_TRUE(track->set_enabled(true));
  EXPECT_TRUE(track->set_enabled(true));
  track->end();
  EXPECT_FALSE(track->set_enabled(true));
  EXPECT_FALSE(track->set_enabled(false));
}

TEST(Snapshot, JpegIsBaselineOfTheFittedSizeAndColour) {
  struct Case {
    int width, height;
    int jpeg_width, jpeg_height;
  };
  const Case cases[] = {{640, 480, 640, 480}, {1, 1, 2, 2}, {7680, 4320, 3840, 2160},
                        {641, 479, 640, 478}, {3, 3, 2, 2}, {1366, 768, 1366, 768}};
  const Rgb colour{30, 160, 220};
  for (const Case& c : cases) {
    auto jpeg = snapshot_jpeg(solid_frame(c.width, c.height, colour));
    ASSERT_TRUE(jpeg) << jpeg.error();
    auto decoded = decode_jpeg(*jpeg);
    ASSERT_TRUE(decoded) << c.width << " x " << c.height;
    EXPECT_EQ(decoded->width, c.jpeg_width);
    EXPECT_EQ(decoded->height, c.jpeg_height);
    EXPECT_TRUE(decoded->baseline);
    EXPECT_TRUE(near(decoded->centre(), colour)) << c.width << " x " << c.height;
  }
}

// Bands of four rows alternate red and blue, with an odd last row.
TEST(I420Buffer, RgbKeepsEveryRowBandsColour) {
  // 41 rows are ten bands of four and a single row: row 40 gives 40 / 4 = 10, which is even, so it
  // is red. With an odd height that row has no partner to share its chroma with.
  constexpr int kWidth = 6, kHeight = 41;
  const Rgb red{220, 20, 20}, blue{20, 20, 220};
  std::vector<std::uint8_t> rgba;
  for (int row = 0; row < kHeight; ++row) {
    const Rgb band = row / 4 % 2 ? blue : red;
    for (int x = 0; x < kWidth; ++x) {
      rgba.insert(rgba.end(),
                  {std::uint8_t(band.r), std::uint8_t(band.g), std::uint8_t(band.b), 255});
    }
  }
  auto buffer =
      rtc::I420Buffer::from_packed(rgba.data(), kWidth * 4, kWidth, kHeight, rtc::PixelOrder::Rgba);
  // Whole, and in strips of six rows that begin inside a band.
  std::vector<std::uint8_t> strips(std::size_t(kWidth) * kHeight * 3);
  // Strips begin at rows 0, 6, 12 and so on up to 36, where only five rows are left. Row 6 lies
  // inside the blue band of rows 4 to 7, so a strip must find the right chroma row from its
  // absolute position.
  for (int first = 0; first < kHeight; first += 6) {
    buffer->to_rgb_rows(first, std::min(6, kHeight - first),
                        &strips[std::size_t(first) * kWidth * 3]);
  }
  for (const std::vector<std::uint8_t>& rgb : {buffer->to_rgb(), strips}) {
    ASSERT_EQ(rgb.size(), std::size_t(kWidth) * kHeight * 3);
    for (int row = 0; row < kHeight; ++row) {
      // The extra 3 bytes step to the second pixel of the row.
      const std::uint8_t* pixel = &rgb[std::size_t(row) * kWidth * 3 + 3];
      EXPECT_TRUE(near({pixel[0], pixel[1], pixel[2]}, row / 4 % 2 ? blue : red)) << "row " << row;
    }
  }
}

TEST(FrameDelivery, PushedFramesAreReducedToTheLimitsAndStamped) {
  rtc::VideoSource source(true, 1920, 1080);
  CountingSink sink;
  source.tracks().add(&sink);
  std::vector<std::uint8_t> bgra(std::size_t(1280) * 720 * 4, 0);
  for (std::size_t i = 0; i < bgra.size(); i += 4) bgra[i] = 255;  // blue
  const auto start = std::chrono::steady_clock::now();
  // 1280 x 720 within 640 x 640 is halved to 640 x 360. The second limits are larger than the
  // frame, so it passes at its own size.
  for (FrameSize limits : {FrameSize{640, 640}, FrameSize{3840, 2160}}) {
    push_scaled_frame(source,
                      convert_to_i420(bgra.data(), 1280 * 4, 1280, 720, rtc::PixelOrder::Bgra),
                      limits, start);
  }
  source.tracks().remove(&sink);
  ASSERT_EQ(sink.video.size(), 2u);
  EXPECT_EQ(sink.video[0].buffer->width(), 640);
  EXPECT_EQ(sink.video[0].buffer->height(), 360);
  EXPECT_EQ(sink.video[1].buffer->width(), 1280);
  // Both pushes pass the same start and may fall in the same microsecond, so equal stamps are
  // accepted.
  EXPECT_GE(sink.video[1].timestamp_us, sink.video[0].timestamp_us);
  auto decoded = decode_jpeg(*snapshot_jpeg(sink.video[0].buffer));
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(near(decoded->centre(), {0, 0, 255}, 16));
}

}  // namespace
}  // namespace ruvovi::calls
