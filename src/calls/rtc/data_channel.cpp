#include "calls/rtc/data_channel.hpp"

#include <atomic>

#include "calls/rtc/data_channel_native.hpp"
#include "calls/rtc/signal_box.hpp"

namespace ruvovi::rtc {
namespace {

struct ChannelCallbacks {
  CallbackSlot<DataChannelState> on_state;
  CallbackSlot<std::string_view, bool> on_message;
  std::atomic<bool> transport_ended{false};
};

DataChannelState state_of(GstWebRTCDataChannelState state) {
  switch (state) {
    case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN:
      return DataChannelState::Open;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING:
      return DataChannelState::Closing;
    case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED:
      return DataChannelState::Closed;
    default:
      return DataChannelState::Connecting;
  }
}

DataChannelState read_state(GstWebRTCDataChannel* channel) {
  GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CONNECTING;
  g_object_get(channel, "ready-state", &state, nullptr);
  return state_of(state);
}

void on_ready_state(GstWebRTCDataChannel* channel, GParamSpec*, gpointer data) {
  ChannelCallbacks& callbacks = unbox<ChannelCallbacks>(data);
  if (callbacks.transport_ended) return;
  callbacks.on_state(read_state(channel));
}

// webrtcbin 1.22 swaps the two empty messages: an empty text arrives as data without bytes
// and an empty binary message as a string without text. Both are put right here.
void on_message_string(GstWebRTCDataChannel*, gchar* text, gpointer data) {
  unbox<ChannelCallbacks>(data).on_message(text ? std::string_view(text) : std::string_view{},
                                           text == nullptr);
}

void on_message_data(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
  gsize size = 0;
  const auto* raw = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
  unbox<ChannelCallbacks>(data).on_message(std::string_view(raw ? raw : "", size),
                                           bytes != nullptr);
}

}  // namespace

struct DataChannel::Native {
  GstWebRTCDataChannel* channel = nullptr;
  std::shared_ptr<ChannelCallbacks> callbacks = std::make_shared<ChannelCallbacks>();
};

std::shared_ptr<DataChannel> wrap_data_channel(GstWebRTCDataChannel* channel) {
  auto native = std::make_unique<DataChannel::Native>();
  native->channel = GST_WEBRTC_DATA_CHANNEL(gst_object_ref(channel));
  connect_shared(channel, "notify::ready-state", G_CALLBACK(on_ready_state), native->callbacks);
  connect_shared(channel, "on-message-string", G_CALLBACK(on_message_string), native->callbacks);
  connect_shared(channel, "on-message-data", G_CALLBACK(on_message_data), native->callbacks);
  return std::make_shared<DataChannel>(std::move(native));
}

DataChannel::DataChannel(std::unique_ptr<Native> native) : native_(std::move(native)) {}

DataChannel::~DataChannel() {
  clear_callbacks();
  disconnect_handler(native_->channel, G_CALLBACK(on_ready_state));
  disconnect_handler(native_->channel, G_CALLBACK(on_message_string));
  disconnect_handler(native_->channel, G_CALLBACK(on_message_data));
  gst_object_unref(native_->channel);
}

std::string DataChannel::label() const {
  gchar* label = nullptr;
  g_object_get(native_->channel, "label", &label, nullptr);
  std::string text = label ? label : "";
  g_free(label);
  return text;
}

DataChannelState DataChannel::state() const {
  return native_->callbacks->transport_ended ? DataChannelState::Closed
                                             : read_state(native_->channel);
}

std::uint64_t DataChannel::buffered_amount() const {
  guint64 amount = 0;
  g_object_get(native_->channel, "buffered-amount", &amount, nullptr);
  return amount;
}

Result<void> DataChannel::send_text(std::string_view text) {
  // webrtcbin takes a C string: an embedded NUL would cut the message short.
  if (native_->callbacks->transport_ended) {
    return fail("failed to send data, dc not open? send buffer is full ?");
  }
  if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) {
    return fail("only utf8 strings can be sent");
  }
  // webrtcbin 1.22 hands SCTP a zero-length buffer for an empty text (with or without the
  // empty-text marker), which fails and closes the channel: an empty text is not sent.
  if (text.empty()) return {};
  const std::string owned(text);
  GError* error = nullptr;
  if (!gst_webrtc_data_channel_send_string_full(native_->channel, owned.c_str(), &error)) {
    g_clear_error(&error);
    return fail("failed to send data, dc not open? send buffer is full ?");
  }
  return {};
}

void end_data_channel(DataChannel& channel) {
  const DataChannelState before = channel.state();
  if (channel.native_->callbacks->transport_ended.exchange(true)) return;
  if (before != DataChannelState::Closed)
    channel.native_->callbacks->on_state(DataChannelState::Closed);
}

void DataChannel::close() { gst_webrtc_data_channel_close(native_->channel); }

void DataChannel::set_on_state(std::function<void(DataChannelState)> fn) {
  native_->callbacks->on_state.set(std::move(fn));
}

void DataChannel::set_on_message(std::function<void(std::string_view, bool)> fn) {
  native_->callbacks->on_message.set(std::move(fn));
}

void DataChannel::clear_callbacks() {
  native_->callbacks->on_state.clear();
  native_->callbacks->on_message.clear();
}

}  // namespace ruvovi::rtc
