// A sender's branch fed frames whose size changes with every frame, as a window being resized
// gives them. Its encoder swapped again and again, so the branch's source is nearly always
// handing new caps to the encoder being replaced: after each swap the new encoder must encode
// both sizes, and the pipeline must report no error (an encoder that never got the caps stops
// the branch with "not-negotiated"). And a flood of new sizes while the encoder is busy must
// not queue up a caps change for each of them ahead of the frames.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "calls/rtc/gstreamer_start.hpp"
#include "calls/rtc/i420_buffer.hpp"
#include "calls/rtc/media_track.hpp"
#include "calls/rtc/send_branch.hpp"
#include "support/eventually.hpp"

namespace ruvovi::rtc {
namespace {

using namespace std::chrono_literals;

constexpr int kCycles = 10;
constexpr std::uint64_t kFramesAfterSwap = 10;

struct Swap {
  const char* name;
  EncoderKind encoder;
  std::string section;  // as an answer writes it, the codec to send first
};

std::string answer_section(const std::string& formats, const std::string& lines) {
  return "m=video 9 UDP/TLS/RTP/SAVPF " + formats + "\r\na=mid:0\r\n" + lines;
}

const std::string kCodecLines =
    "a=rtpmap:96 VP8/90000\r\n"
    "a=rtpmap:98 VP9/90000\r\na=fmtp:98 profile-id=0\r\n"
    "a=rtpmap:102 H264/90000\r\n"
    "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n";

const Swap kSwaps[] = {
    {"vp9", EncoderKind::Vp9, answer_section("98 96 102", kCodecLines)},
    {"h264", EncoderKind::H264, answer_section("102 96 98", kCodecLines)},
    {"vp8", EncoderKind::Vp8, answer_section("96 98 102", kCodecLines)},
    {"h264 after vp8", EncoderKind::H264, answer_section("102 98 96", kCodecLines)},
    {"vp9 after h264", EncoderKind::Vp9, answer_section("98 102 96", kCodecLines)},
    {"vp8 after vp9", EncoderKind::Vp8, answer_section("96 102 98", kCodecLines)},
};

// Frames of two sizes in turn, as fast as the branch takes them, until stopped.
class ChangingSizeFeed {
 public:
  explicit ChangingSizeFeed(std::shared_ptr<VideoSource> source)
      : source_(std::move(source)), thread_([this] { run(); }) {}
  ~ChangingSizeFeed() {
    stop_ = true;
    thread_.join();
  }

 private:
  void run() {
    const std::shared_ptr<const I420Buffer> sizes[] = {I420Buffer::black(160, 120),
                                                       I420Buffer::black(176, 144)};
    for (std::int64_t frame = 0; !stop_; ++frame) {
      source_->push({sizes[frame % 2], frame * 5000});
      std::this_thread::sleep_for(5ms);
    }
  }

  std::shared_ptr<VideoSource> source_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string first_error(GstBus* bus) {
  GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  if (!message) return "";
  GError* error = nullptr;
  gchar* details = nullptr;
  gst_message_parse_error(message, &error, &details);
  std::string text = std::string(GST_OBJECT_NAME(GST_MESSAGE_SRC(message))) + ": " +
                     (error ? error->message : "") + " (" + (details ? details : "") + ")";
  g_clear_error(&error);
  g_free(details);
  gst_message_unref(message);
  return text;
}

// A playing pipeline with webrtcbin and one video branch fed by a track.
class SendBranchSizes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(start_gstreamer());
    pipeline = gst_pipeline_new(nullptr);
    bus = gst_element_get_bus(pipeline);
    GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
    ASSERT_TRUE(webrtc);
    gst_bin_add(GST_BIN(pipeline), webrtc);
    ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    auto made = SendBranch::create({pipeline, webrtc}, "stream", MediaKind::Video);
    ASSERT_TRUE(made) << made.error();
    branch = std::move(*made);
    branch->attach(*track);
  }

  void TearDown() override {
    if (branch) branch->detach(*track);
    branch.reset();
    if (!pipeline) return;
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
  }

  std::uint64_t encoded() const { return branch->encoded_reading().frames; }

  // The branch's source pad, where its caps and frames leave for the encoder.
  GstPad* source_pad() const {
    GstIterator* sources = gst_bin_iterate_all_by_element_factory_name(GST_BIN(pipeline), "appsrc");
    GValue found = G_VALUE_INIT;
    GstPad* pad = nullptr;
    if (gst_iterator_next(sources, &found) == GST_ITERATOR_OK) {
      pad = gst_element_get_static_pad(GST_ELEMENT(g_value_get_object(&found)), "src");
      g_value_unset(&found);
    }
    gst_iterator_free(sources);
    return pad;
  }

  GstElement* pipeline = nullptr;
  GstBus* bus = nullptr;
  std::shared_ptr<VideoSource> source = std::make_shared<VideoSource>(false, 160, 120);
  std::shared_ptr<VideoTrack> track = VideoTrack::create("camera", source);
  std::unique_ptr<SendBranch> branch;
};

TEST_F(SendBranchSizes, EachNewEncoderGetsTheCapsWhileFramesChangeSize) {
  ChangingSizeFeed feed(source);
  ASSERT_TRUE(testing::eventually([&] { return encoded() > 0; }));
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    for (const Swap& swap : kSwaps) {
      SCOPED_TRACE(std::string(swap.name) + ", cycle " + std::to_string(cycle));
      const std::uint64_t before = encoded();
      branch->apply_section(swap.section, swap.section);
      EXPECT_EQ(branch->codec().encoder, swap.encoder);
      ASSERT_TRUE(testing::eventually([&] { return encoded() >= before + kFramesAfterSwap; }))
          << first_error(bus);
      for (int width : {176, 160}) {
        ASSERT_TRUE(testing::eventually([&] { return branch->encoded_reading().width == width; }))
            << "no frame " << width << " wide encoded; " << first_error(bus);
      }
      ASSERT_EQ(first_error(bus), "");
    }
  }
}

GstPadProbeReturn count_caps(GstPad*, GstPadProbeInfo* info, gpointer count) {
  if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_CAPS) {
    ++*static_cast<std::atomic<int>*>(count);
  }
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn hold(GstPad*, GstPadProbeInfo*, gpointer) { return GST_PAD_PROBE_OK; }

TEST_F(SendBranchSizes, NewSizesWhileTheEncoderIsBusyQueueAtMostOneCapsChange) {
  constexpr int kFlood = 60;
  const auto frame = [&](int index) {
    const int width = index % 2 ? 176 : 160;
    source->push({I420Buffer::black(width, width * 3 / 4), index * 33'000});
  };
  frame(0);
  ASSERT_TRUE(testing::eventually([&] { return encoded() > 0; })) << first_error(bus);
  GstPad* pad = source_pad();
  ASSERT_TRUE(pad);
  // The encoder's thread stops before the next frame, as a busy encoder would, while a
  // window changes size with every frame it gives.
  const gulong busy =
      gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM, hold, nullptr, nullptr);
  std::atomic<int> caps_sent{0};
  gst_pad_add_probe(pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, count_caps, &caps_sent, nullptr);
  const std::uint64_t before = encoded();
  for (int index = 1; index <= kFlood; ++index) frame(index);
  gst_pad_remove_probe(pad, busy);
  gst_object_unref(pad);
  ASSERT_TRUE(testing::eventually([&] { return encoded() >= before + 2; })) << first_error(bus);
  EXPECT_LE(caps_sent.load(), 2) << "caps changes sent ahead of the frames";
  ASSERT_EQ(first_error(bus), "");
}

}  // namespace
}  // namespace ruvovi::rtc
