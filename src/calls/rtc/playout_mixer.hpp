#pragma once
// Received audio tracks joining the playout pipeline's mixer while playout runs (rtc/ only).
#include <gst/gst.h>

#include <memory>
#include <mutex>
#include <vector>

#include "calls/rtc/media_track.hpp"
#include "calls/rtc/playout_counts.hpp"

namespace ruvovi::rtc {

class PlayoutMixer {
 public:
  struct Input {
    GstElement* source = nullptr;  // an appsrc on a mixer pad while attached
    GstPad* mixer_pad = nullptr;
    GstClockTime next = GST_CLOCK_TIME_NONE;
    int sample_rate = 0;
    std::size_t channels = 0;
    std::shared_ptr<PlayoutCounts> counts;  // what reached the mixer
  };

  // The playout pipeline's mixer; every input gets a source on it.
  void attach(GstElement* pipeline, GstElement* mixer);
  // Before the pipeline stops: its elements go with it.
  void detach();

  void add(Input* input);
  void remove(Input* input);
  // Dropped while detached, or while the pipeline has no clock yet.
  void push(Input& input, const AudioFrame& frame);

 private:
  void link(Input& input);
  std::mutex mutex_;
  GstElement* pipeline_ = nullptr;
  GstElement* mixer_ = nullptr;
  std::vector<Input*> inputs_;
};

// One received audio track's place in the mixer, for as long as it lives.
class PlayoutInput : private FrameSink<AudioFrame> {
 public:
  PlayoutInput(std::shared_ptr<PlayoutMixer> mixer, std::shared_ptr<AudioTrack> track,
               std::shared_ptr<PlayoutCounts> counts);
  ~PlayoutInput() override;
  PlayoutInput(const PlayoutInput&) = delete;
  PlayoutInput& operator=(const PlayoutInput&) = delete;

 private:
  void on_frame(const AudioFrame& frame) override;
  std::shared_ptr<PlayoutMixer> mixer_;
  std::shared_ptr<AudioTrack> track_;
  PlayoutMixer::Input input_;
};

}  // namespace ruvovi::rtc
