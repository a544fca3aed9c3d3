// A sender's branch fed frames whose size changes with every frame, as a window being resized
// gives them. Its encoder swapped again and again, so the branch's source is nearly always
// handing new caps to the encoder being replaced: after each swap the new encoder must encode
// both sizes, and the pipeline must report no error (an encoder that never got the caps stops
// the branch with "not-negotiated"). And a flood of new sizes while the encoder is busy must
// not queue up a caps change for each of them ahead of the frames. And the new encoder's
// packets go on with the old one's sequence even when a frame was still on its way through
// the old one as the swap was asked for: a number sent twice is a replay to SRTP, which then
// refuses everything the call sends.
#include <gst/gst.h>
#include <gst/rtp/gstrtpbuffer.h>
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// The sequence numbers each payloader sent, in order, from the first packet on.
class SentNumbers {
 public:
  SentNumbers() = default;
  SentNumbers(const SentNumbers&) = delete;
  SentNumbers& operator=(const SentNumbers&) = delete;
  ~SentNumbers() {
    for (GstElement* payloader : payloaders_) gst_object_unref(payloader);
  }

  static void watch(GstBin*, GstBin*, GstElement* element, gpointer self) {
    const gchar* klass =
        gst_element_class_get_metadata(GST_ELEMENT_GET_CLASS(element), GST_ELEMENT_METADATA_KLASS);
    if (!klass || !g_strrstr(klass, "Payloader")) return;
    GstPad* output = gst_element_get_static_pad(element, "src");
    auto& numbers = *static_cast<SentNumbers*>(self);
    {
      std::lock_guard lock(numbers.mutex_);
      numbers.sent_.emplace_back();
      numbers.pads_[output] = numbers.sent_.size() - 1;
      numbers.payloaders_.push_back(GST_ELEMENT(gst_object_ref(element)));
    }
    gst_pad_add_probe(
        output,
        static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        note, self, nullptr);
    gst_object_unref(output);
  }

  // The payloader made `index`-th, as the branch made them.
  GstElement* payloader(std::size_t index) const {
    std::lock_guard lock(mutex_);
    return payloaders_.at(index);
  }

  // What each payloader sent, the oldest first.
  std::vector<std::vector<guint16>> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  static GstPadProbeReturn note(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
    auto& numbers = *static_cast<SentNumbers*>(self);
    std::lock_guard lock(numbers.mutex_);
    std::vector<guint16>& sent = numbers.sent_[numbers.pads_.at(pad)];
    const auto add = [&](GstBuffer* buffer) {
      GstRTPBuffer rtp = GST_RTP_BUFFER_INIT;
      if (!gst_rtp_buffer_map(buffer, GST_MAP_READ, &rtp)) return;
      sent.push_back(gst_rtp_buffer_get_seq(&rtp));
      gst_rtp_buffer_unmap(&rtp);
    };
    if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info); GST_IS_BUFFER(buffer)) {
      add(buffer);
    } else if (GstBufferList* list = GST_PAD_PROBE_INFO_BUFFER_LIST(info)) {
      for (guint i = 0; i < gst_buffer_list_length(list); ++i) add(gst_buffer_list_get(list, i));
    }
    return GST_PAD_PROBE_OK;
  }

  mutable std::mutex mutex_;
  std::vector<std::vector<guint16>> sent_;
  std::map<GstPad*, std::size_t> pads_;  // a payloader's output, its place in sent_
  std::vector<GstElement*> payloaders_;
};

// A playing pipeline with webrtcbin and one video branch fed by a track.
class SendBranchSizes : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(start_gstreamer());
    pipeline = gst_pipeline_new(nullptr);
    bus = gst_element_get_bus(pipeline);
    g_signal_connect(pipeline, "deep-element-added", G_CALLBACK(SentNumbers::watch), &numbers);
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

  SentNumbers numbers;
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

GstPadProbeReturn hold_and_tell(GstPad*, GstPadProbeInfo*, gpointer held) {
  *static_cast<std::atomic<bool>*>(held) = true;
  return GST_PAD_PROBE_OK;
}

TEST_F(SendBranchSizes, TheSequenceGoesOnPastAFrameStillInTheOldEncoder) {
  const auto frame = [&](int index) {
    source->push({I420Buffer::black(160, 120), index * 33'000});
  };
  frame(0);
  ASSERT_TRUE(testing::eventually([&] { return encoded() > 0; })) << first_error(bus);
  ASSERT_EQ(numbers.sent().size(), 1u);
  // The next frame is held on its way out of the old encoder while the swap is asked for.
  GstPad* encoded_in = gst_element_get_static_pad(numbers.payloader(0), "sink");
  std::atomic<bool> held{false};
  const gulong hold_probe = gst_pad_add_probe(encoded_in, GST_PAD_PROBE_TYPE_BLOCK_DOWNSTREAM,
                                              hold_and_tell, &held, nullptr);
  frame(1);
  ASSERT_TRUE(testing::eventually([&] { return held.load(); })) << first_error(bus);
  branch->apply_section(kSwaps[0].section, kSwaps[0].section);
  gst_pad_remove_probe(encoded_in, hold_probe);
  gst_object_unref(encoded_in);
  for (int index = 2; index < 6; ++index) frame(index);
  ASSERT_TRUE(testing::eventually([&] {
    const auto sent = numbers.sent();
    return sent.size() == 2 && !sent[1].empty();
  })) << first_error(bus);
  const auto sent = numbers.sent();
  ASSERT_GE(sent[0].size(), 2u) << "the held frame never left the old encoder";
  EXPECT_EQ(sent[1].front(), static_cast<guint16>(sent[0].back() + 1))
      << "old stage ended at " << sent[0].back();
  ASSERT_EQ(first_error(bus), "");
}

}  // namespace
}  // namespace ruvovi::rtc
