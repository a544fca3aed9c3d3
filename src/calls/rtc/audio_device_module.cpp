#include "calls/rtc/audio_device_module.hpp"

#include <gst/gst.h>
#include <pulse/pulseaudio.h>

#include <chrono>
#include <vector>

#include "calls/rtc/playout_mixer.hpp"
#include "calls/rtc/pulse_recording.hpp"
#include "calls/rtc/unread_bus.hpp"

namespace ruvovi::rtc {
namespace {

constexpr auto kServerWait = std::chrono::seconds(5);
constexpr GstClockTime kStartWait = 5 * GST_SECOND;

// The playout stream: a small pipeline that owns its PulseAudio element.
struct AudioStream {
  GstElement* pipeline = nullptr;
  bool enabled = false;
  bool started = false;
  PlayoutMixer* mixer = nullptr;  // received audio joins it

  bool init(const char* description) {
    if (pipeline) return true;
    GError* error = nullptr;
    pipeline = gst_parse_launch(description, &error);
    g_clear_error(&error);
    if (!pipeline) return false;
    if (mixer) {
      GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), "playout");
      mixer->attach(pipeline, element);
      gst_object_unref(element);
    }
    if (gst_element_set_state(pipeline, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
      stop();
      return false;
    }
    discard_bus_messages(pipeline);
    return true;
  }

  bool start() {
    if (!pipeline) return false;
    if (started) return true;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ||
        gst_element_get_state(pipeline, nullptr, nullptr, kStartWait) == GST_STATE_CHANGE_FAILURE) {
      stop();
      return false;
    }
    started = true;
    return true;
  }

  void stop() {
    if (!pipeline) return;
    if (mixer) mixer->detach();
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    pipeline = nullptr;
    started = false;
  }
};

// Remote audio joins the mixer; the silent source keeps the output clocked between calls and
// sets the mixer's rate, which the mixer does not convert (received audio is 48 kHz).
constexpr const char* kPlayout =
    "audiotestsrc wave=silence is-live=true ! audio/x-raw,rate=48000 ! audiomixer name=playout ! "
    "audioconvert ! audioresample ! pulsesink name=speaker";
constexpr std::size_t kFrameSamples = PulseRecording::kRate / 100;  // 10 ms

// Cuts the recording into 10 ms frames for every microphone track.
struct RecordingFrames {
  std::shared_ptr<AudioSource> source = std::make_shared<AudioSource>();
  std::vector<std::int16_t> pending;

  void take(std::span<const std::int16_t> samples) {
    pending.insert(pending.end(), samples.begin(), samples.end());
    std::size_t used = 0;
    for (; pending.size() - used >= kFrameSamples; used += kFrameSamples) {
      source->push({std::span(pending).subspan(used, kFrameSamples), PulseRecording::kRate, 1});
    }
    pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(used));
  }
};

}  // namespace

struct AudioDeviceModule::Native {
  std::uint64_t references = 0;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  std::shared_ptr<PlayoutMixer> mixer = std::make_shared<PlayoutMixer>();
  AudioStream playout{.mixer = mixer.get()};
  PulseRecording recording;
  bool recording_enabled = false;
  RecordingFrames recorded;

  bool connect() {
    loop = pa_threaded_mainloop_new();
    if (!loop) return false;
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Rovidarari Ruvovi");
    if (!context || pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(loop) < 0) {
      disconnect();
      return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kServerWait;
    pa_threaded_mainloop_lock(loop);
    pa_context_state_t state = pa_context_get_state(context);
    while (PA_CONTEXT_IS_GOOD(state) && state != PA_CONTEXT_READY &&
           std::chrono::steady_clock::now() < deadline) {
      pa_threaded_mainloop_unlock(loop);
      g_usleep(10'000);
      pa_threaded_mainloop_lock(loop);
      state = pa_context_get_state(context);
    }
    pa_threaded_mainloop_unlock(loop);
    if (state != PA_CONTEXT_READY) {
      disconnect();
      return false;
    }
    return true;
  }

  void disconnect() {
    if (loop) pa_threaded_mainloop_stop(loop);
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
      context = nullptr;
    }
    if (loop) {
      pa_threaded_mainloop_free(loop);
      loop = nullptr;
    }
  }
};

AudioDeviceModule::AudioDeviceModule() : native_(std::make_unique<Native>()) {}

AudioDeviceModule::~AudioDeviceModule() {
  native_->playout.stop();
  native_->recording.close();
  native_->disconnect();
}

bool AudioDeviceModule::acquire() {
  if (native_->references == 0 && !native_->connect()) return false;
  ++native_->references;
  return true;
}

void AudioDeviceModule::release() {
  if (native_->references == 0) return;
  if (--native_->references > 0) return;
  native_->playout.stop();
  native_->recording.close();
  native_->disconnect();
}

std::uint64_t AudioDeviceModule::references() const { return native_->references; }
bool AudioDeviceModule::connected() const { return native_->context != nullptr; }

std::shared_ptr<PlayoutMixer> AudioDeviceModule::playout_mixer() const { return native_->mixer; }

void AudioDeviceModule::set_playout_enabled(bool enabled) {
  native_->playout.enabled = enabled;
  apply_enabled_state();
}

bool AudioDeviceModule::init_playout() { return native_->playout.init(kPlayout); }
bool AudioDeviceModule::start_playout() { return native_->playout.start(); }
bool AudioDeviceModule::playing() const { return native_->playout.started; }
bool AudioDeviceModule::playout_enabled() const { return native_->playout.enabled; }
bool AudioDeviceModule::playout_initialized() const { return native_->playout.pipeline != nullptr; }

std::int16_t AudioDeviceModule::recording_devices() {
  if (!native_->context) return -1;
  struct Count {
    pa_threaded_mainloop* loop;
    int count = 0;
    bool finished = false;
    bool ok = false;
  } count{native_->loop};
  pa_threaded_mainloop_lock(native_->loop);
  pa_operation* operation = pa_context_get_source_info_list(
      native_->context,
      [](pa_context*, const pa_source_info* info, int last, void* data) {
        auto* c = static_cast<Count*>(data);
        if (last) {
          c->finished = true;
          c->ok = last > 0;
          pa_threaded_mainloop_signal(c->loop, 0);
          return;
        }
        if (info && info->monitor_of_sink == PA_INVALID_INDEX) ++c->count;
      },
      &count);
  if (!operation) {
    pa_threaded_mainloop_unlock(native_->loop);
    return -1;
  }
  while (!count.finished && pa_operation_get_state(operation) == PA_OPERATION_RUNNING) {
    pa_threaded_mainloop_wait(native_->loop);
  }
  pa_operation_unref(operation);
  pa_threaded_mainloop_unlock(native_->loop);
  if (!count.ok) return -1;
  return static_cast<std::int16_t>(count.count > 32767 ? 32767 : count.count);
}

void AudioDeviceModule::set_recording_enabled(bool enabled) {
  native_->recording_enabled = enabled;
  apply_enabled_state();
}

bool AudioDeviceModule::init_recording() {
  if (!native_->context) return false;
  RecordingFrames& recorded = native_->recorded;
  if (!native_->recording.opened()) recorded.pending.clear();
  return native_->recording.open(
      native_->loop, native_->context,
      [&recorded](std::span<const std::int16_t> samples) { recorded.take(samples); });
}
bool AudioDeviceModule::start_recording() { return native_->recording.start(); }
bool AudioDeviceModule::recording() const { return native_->recording.started(); }
bool AudioDeviceModule::recording_enabled() const { return native_->recording_enabled; }
bool AudioDeviceModule::recording_initialized() const { return native_->recording.opened(); }

std::shared_ptr<AudioSource> AudioDeviceModule::recording_source() const {
  return native_->recorded.source;
}

void AudioDeviceModule::apply_enabled_state() {
  if (!native_->playout.enabled) native_->playout.stop();
  if (!native_->recording_enabled) native_->recording.close();
}

}  // namespace ruvovi::rtc
