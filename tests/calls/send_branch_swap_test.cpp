// A sender's branch swapping its encoder again and again while frames come in sizes that change
// with every frame, so the branch's source is nearly always handing new caps to the encoder
// being replaced. After each swap the new encoder must encode, and the pipeline must report no
// error (an encoder that never got the caps stops the branch with "not-negotiated").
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

TEST(SendBranchSwap, EachNewEncoderGetsTheCapsWhileFramesChangeSize) {
  ASSERT_TRUE(start_gstreamer());
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* webrtc = gst_element_factory_make("webrtcbin", nullptr);
  ASSERT_TRUE(webrtc);
  gst_bin_add(GST_BIN(pipeline), webrtc);
  ASSERT_NE(gst_element_set_state(pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  GstBus* bus = gst_element_get_bus(pipeline);
  {
    auto branch = SendBranch::create({pipeline, webrtc}, "stream", MediaKind::Video);
    ASSERT_TRUE(branch);
    auto source = std::make_shared<VideoSource>(false, 160, 120);
    auto track = VideoTrack::create("camera", source);
    (*branch)->attach(*track);
    {
      ChangingSizeFeed feed(source);
      ASSERT_TRUE(testing::eventually([&] { return (*branch)->encoded_reading().frames > 0; }));
      for (int cycle = 0; cycle < kCycles; ++cycle) {
        for (const Swap& swap : kSwaps) {
          SCOPED_TRACE(std::string(swap.name) + ", cycle " + std::to_string(cycle));
          const std::uint64_t before = (*branch)->encoded_reading().frames;
          (*branch)->apply_section(swap.section, swap.section);
          EXPECT_EQ((*branch)->codec().encoder, swap.encoder);
          ASSERT_TRUE(testing::eventually([&] {
            return (*branch)->encoded_reading().frames >= before + kFramesAfterSwap;
          })) << first_error(bus);
          ASSERT_EQ(first_error(bus), "");
        }
      }
    }
    (*branch)->detach(*track);
  }
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(bus);
  gst_object_unref(pipeline);
}

}  // namespace
}  // namespace ruvovi::rtc
