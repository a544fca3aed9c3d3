#pragma once
// The encoding end of a sender's branch (rtc/ only): encoder to payloader for one codec, with
// the settings every sender of that codec uses. The branch links it, and swaps it for another
// when a negotiation picks another codec.
#include <gst/gst.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "calls/rtc/send_codecs.hpp"
#include "calls/rtc/types.hpp"

namespace ruvovi::rtc {

class CodecStage {
 public:
  // Its elements, created and linked inside `bin`.
  static Result<std::unique_ptr<CodecStage>> create(GstElement* bin, const SendCodec& codec);
  // Stops its elements and takes them out of the bin.
  ~CodecStage();
  CodecStage(const CodecStage&) = delete;
  CodecStage& operator=(const CodecStage&) = delete;

  const SendCodec& codec() const { return codec_; }
  GstElement* encoder() const { return elements_.front(); }
  GstElement* payloader() const { return payloader_; }
  // Where frames go in, and where packets come out.
  GstPad* input() const;
  GstPad* output() const;
  void sync_state();
  void set_payload(int payload);
  // The encoder's target rate from a sender's cap (0: none), for the frame size given.
  void set_max_bitrate(std::uint64_t max_bitrate_bps, int width, int height);

 private:
  CodecStage(GstElement* bin, SendCodec codec) : bin_(bin), codec_(std::move(codec)) {}
  Result<void> build();
  GstElement* add(const char* factory);

  GstElement* bin_;
  SendCodec codec_;
  std::vector<GstElement*> elements_;  // encoder first
  GstElement* payloader_ = nullptr;
};

}  // namespace ruvovi::rtc
