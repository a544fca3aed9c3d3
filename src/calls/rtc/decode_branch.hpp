#pragma once
// What follows one of webrtcbin's receiving pads: depayloader, decoder and the frames handed
// to a source (rtc/ only).
#include <gst/gst.h>

#include <memory>
#include <string>

#include "calls/rtc/media_track.hpp"

namespace ruvovi::rtc {

// Where a receiver's decoded frames go; exactly one is set.
struct DecodedSink {
  std::shared_ptr<VideoSource> video;  // I420 frames
  std::shared_ptr<AudioSource> audio;  // 10 ms of 48 kHz mono
};

// What a receiving pad's caps say it carries; encoding upper-case, payload -1 when unnamed.
struct PadCodec {
  std::string media;
  std::string encoding;
  int payload = -1;
  int clock_rate = 0;
};
PadCodec pad_codec(GstPad* pad);

// Links `pad` into `pipeline` through the decoder of the pad's encoding (VP8, VP9, H.264 or
// Opus); any other encoding, or a kind that does not match the sink, ends in a fakesink.
void attach_decode_branch(GstElement* pipeline, GstPad* pad, const DecodedSink& sink);

}  // namespace ruvovi::rtc
