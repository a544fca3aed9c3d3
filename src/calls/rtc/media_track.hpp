#pragma once
// Sources fed by captures or received media, and the tracks that carry them. A disabled video
// track hands its sinks black frames of the same size, a disabled audio track silence.
#include <atomic>
#include <memory>
#include <string>

#include "calls/rtc/media_frames.hpp"
#include "calls/rtc/types.hpp"

namespace ruvovi::rtc {

template <class Frame>
class MediaSource {
 public:
  void push(const Frame& frame) { tracks_.deliver(frame); }  // any thread
  SinkSet<Frame>& tracks() { return tracks_; }

 private:
  SinkSet<Frame> tracks_;
};

class VideoSource : public MediaSource<VideoFrame> {
 public:
  VideoSource(bool screencast, int width, int height)
      : screencast_(screencast), width_(width), height_(height) {}
  bool is_screencast() const { return screencast_; }
  int initial_width() const { return width_; }
  int initial_height() const { return height_; }

 private:
  bool screencast_;
  int width_;
  int height_;
};

using AudioSource = MediaSource<AudioFrame>;

class MediaTrack {
 public:
  MediaTrack(std::string id, MediaKind kind) : id_(std::move(id)), kind_(kind) {}
  virtual ~MediaTrack() = default;

  const std::string& id() const { return id_; }
  MediaKind kind() const { return kind_; }
  bool enabled() const { return enabled_; }
  bool ended() const { return ended_; }
  // False only for an ended track; enabling an enabled track succeeds.
  bool set_enabled(bool enabled);
  // The source is gone for good; frames no longer pass.
  void end() { ended_ = true; }

 private:
  std::string id_;
  MediaKind kind_;
  std::atomic<bool> enabled_{true};
  std::atomic<bool> ended_{false};
};

void deliver_muted(SinkSet<VideoFrame>& sinks, const VideoFrame& frame);
void deliver_muted(SinkSet<AudioFrame>& sinks, const AudioFrame& frame);

template <class Frame>
class SourcedTrack : public MediaTrack, private FrameSink<Frame> {
 public:
  static std::shared_ptr<SourcedTrack> create(std::string id,
                                              std::shared_ptr<MediaSource<Frame>> source) {
    std::shared_ptr<SourcedTrack> track(new SourcedTrack(std::move(id), std::move(source)));
    track->source_->tracks().add(track.get());
    return track;
  }
  ~SourcedTrack() override { source_->tracks().remove(this); }

  void add_sink(FrameSink<Frame>* sink) { sinks_.add(sink); }
  void remove_sink(FrameSink<Frame>* sink) { sinks_.remove(sink); }

 private:
  static constexpr MediaKind kKind =
      std::is_same_v<Frame, VideoFrame> ? MediaKind::Video : MediaKind::Audio;
  SourcedTrack(std::string id, std::shared_ptr<MediaSource<Frame>> source)
      : MediaTrack(std::move(id), kKind), source_(std::move(source)) {}

  void on_frame(const Frame& frame) override {
    if (ended()) return;
    if (enabled()) {
      sinks_.deliver(frame);
    } else {
      deliver_muted(sinks_, frame);
    }
  }

  std::shared_ptr<MediaSource<Frame>> source_;
  SinkSet<Frame> sinks_;
};

using VideoTrack = SourcedTrack<VideoFrame>;
using AudioTrack = SourcedTrack<AudioFrame>;

}  // namespace ruvovi::rtc
