/*
 * Runs a WebRTC peer connection on a webrtcbin element in a pipeline of its own. Descriptions are
 * created and applied through signals that answer by promise; the reply handlers adjust the SDP or
 * record what was agreed, then call the caller's completion. What they record (mids, bundle
 * groups, remote credentials, directions) is shared with the webrtcbin signal handlers and serves
 * later candidates, offers and consent checks. That state sits behind shared pointers, so a late
 * reply does not depend on the connection object. Closing silences the handlers, stops the
 * pipeline and then cancels the promises still waiting.
 */
#include "calls/rtc/peer_connection.hpp"

#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "calls/rtc/added_stats_members.hpp"
#include "calls/rtc/bundled_sections.hpp"
#include "calls/rtc/data_channel_native.hpp"
#include "calls/rtc/description_check.hpp"
#include "calls/rtc/extmap_allow_mixed.hpp"
#include "calls/rtc/gst_promise.hpp"
#include "calls/rtc/ice_consent.hpp"
#include "calls/rtc/ice_server_uris.hpp"
#include "calls/rtc/negotiated_direction_reset.hpp"
#include "calls/rtc/negotiated_directions.hpp"
#include "calls/rtc/nice_components.hpp"
#include "calls/rtc/peer_connection_native.hpp"
#include "calls/rtc/receivable_codecs.hpp"
#include "calls/rtc/receivers.hpp"
#include "calls/rtc/rejected_sections.hpp"
#include "calls/rtc/rtc_error.hpp"
#include "calls/rtc/rtp_sender.hpp"
#include "calls/rtc/selected_pair_stats.hpp"
#include "calls/rtc/signal_box.hpp"
#include "calls/rtc/stats_report.hpp"
#include "calls/rtc/stream_labels.hpp"
#include "calls/rtc/stun_probe.hpp"
#include "calls/rtc/transceiver_senders.hpp"
#include "calls/rtc/unread_bus.hpp"
#include "calls/rtc/webrtc_descriptions.hpp"
#include "calls/sdp/sdp_lines.hpp"

namespace ruvovi::rtc {
namespace {

using Mids = std::vector<std::optional<std::string>>;

// The remote's ICE credentials as its description gives them (the first of each).
RemoteCredentials credentials_in(std::string_view sdp) {
  RemoteCredentials found;
  for (std::string_view line : calls::sdp_lines(sdp)) {
    // The prefix is 12 characters long and "a=ice-pwd:" is 10, so "a=ice-ufrag:x1" gives "x1". An
    // empty value counts as not found, so a later line can still fill it.
    if (found.ufrag.empty() && line.starts_with("a=ice-ufrag:")) found.ufrag = line.substr(12);
    if (found.pwd.empty() && line.starts_with("a=ice-pwd:")) found.pwd = line.substr(10);
  }
  return found;
}

// What is kept of a description after it was applied. The mids are indexed by m-line, so mids[2]
// belongs to the third media section, and a section without a mid still takes up its place as an
// empty entry.
struct AcceptedDescription {
  Mids mids;
  std::vector<std::string> bundle;
  RemoteCredentials credentials;
};

AcceptedDescription facts_of(std::string_view sdp) {
  return {media_section_mids(sdp), bundle_mids(sdp), credentials_in(sdp)};
}

// State shared by the connection, webrtcbin's signal handlers and the promise replies. mids_mutex
// guards the descriptions, the directions and the transport tag; consent_mutex guards the consent
// checker, its verdict and the channel list. The user's callbacks are called with neither held,
// since they may call back into the connection, which takes the same locks. No code here takes
// consent_mutex while holding mids_mutex; keep it so, because the credentials callback takes
// mids_mutex and the checker is created under consent_mutex.
struct PeerCallbacks : std::enable_shared_from_this<PeerCallbacks> {
  CallbackSlot<PeerConnectionState> on_state;
  CallbackSlot<const IceCandidate&> on_candidate;
  CallbackSlot<std::shared_ptr<DataChannel>> on_channel;
  CallbackSlot<> on_gathering_complete;
  CallbackSlot<const RemoteTrack&> on_track;
  // Set before any signal handler is connected, so the handlers use it without a null check.
  std::unique_ptr<Receivers> receivers;
  // From the descriptions each side last had accepted: webrtcbin names a local candidate only
  // by its m-line, so the mid comes from ours; later offers keep what both bundled; consent
  // checks use the remote's credentials.
  std::mutex mids_mutex;
  AcceptedDescription local;
  AcceptedDescription remote;
  std::map<std::string, TransceiverDirection> current_directions;  // by mid, from the last answer

  std::optional<TransceiverDirection> current_direction(const std::string& mid) {
    std::lock_guard lock(mids_mutex);
    auto it = current_directions.find(mid);
    // Either no answer has been applied yet or the last one did not list this mid.
    if (it == current_directions.end()) return std::nullopt;
    return it->second;
  }

  // Mids both sides put in their BUNDLE groups.
  std::vector<std::string> negotiated_bundle() {
    std::lock_guard lock(mids_mutex);
    std::vector<std::string> both;
    // The result keeps the local description's order: local 0, 1, 2 and remote 2, 0 give 0, 2. It
    // is empty until both sides have a description applied.
    for (const std::string& mid : local.bundle) {
      if (std::find(remote.bundle.begin(), remote.bundle.end(), mid) != remote.bundle.end()) {
        both.push_back(mid);
      }
    }
    return both;
  }

  // The first mid of the first BUNDLE group both sides accepted: webrtcbin's transport.
  std::optional<std::string> transport_tag;

  void keep_transport_tag() {
    // negotiated_bundle locks mids_mutex itself, and std::mutex is not recursive, so it has to run
    // before the lock below.
    const std::vector<std::string> both = negotiated_bundle();
    std::lock_guard lock(mids_mutex);
    // Once set, the tag stays, even if a later answer bundles other mids.
    if (!transport_tag && !both.empty()) transport_tag = both.front();
  }

  std::optional<std::string> kept_transport_tag() {
    std::lock_guard lock(mids_mutex);
    return transport_tag;
  }

  // While webrtcbin says connected, the consent checks' word on the connection overrides it.
  std::mutex consent_mutex;
  std::unique_ptr<IceConsent> consent;
  // Empty while webrtcbin's own state counts. connection_state() returns this value first when it
  // is set.
  std::optional<PeerConnectionState> consent_state;
  // Weak, so that the list does not keep alive a channel its users have dropped; expired entries
  // are removed whenever one is added.
  std::vector<std::weak_ptr<DataChannel>> channels;

  void add_channel(const std::shared_ptr<DataChannel>& channel) {
    std::lock_guard lock(consent_mutex);
    std::erase_if(channels, [](const auto& weak) { return weak.expired(); });
    channels.push_back(channel);
  }

  // Hands the checker over so that it is destroyed after the lock is released. Its state callback
  // takes consent_mutex too and would otherwise have to wait while the destructor runs.
  std::unique_ptr<IceConsent> take_consent() {
    std::lock_guard lock(consent_mutex);
    return std::move(consent);
  }

  // webrtcbin's own failure (ICE checks that never succeeded, a remote gone before it
  // connected) ends the channels as the consent checks' does.
  void on_webrtc_state(GstElement* webrtc, PeerConnectionState state) {
    // fail_transport locks consent_mutex itself, so it is called before this method takes the
    // lock.
    if (state == PeerConnectionState::Failed) return fail_transport();
    std::unique_ptr<IceConsent> ended;
    {
      std::lock_guard lock(consent_mutex);
      // After a failure, whatever webrtcbin reports next is neither stored nor announced.
      if (consent_state == PeerConnectionState::Failed) return;
      // A new state from webrtcbin replaces the checker's verdict: if the checks had said
      // Disconnected and webrtcbin now reports Connected, Connected is announced and the verdict
      // is empty again.
      consent_state.reset();
      // Leaving Connected retires the checker, while a repeated Connected keeps the one already
      // running.
      if (state != PeerConnectionState::Connected) {
        ended = std::move(consent);
      } else if (!consent) {
        consent = check_consent(webrtc);
      }
    }
    // Destroyed outside the lock and before the new state is announced.
    ended.reset();
    on_state(state);
  }

  // Both callbacks hold weak pointers because this object owns the checker; strong ones would form
  // a cycle and neither would be freed. weak_from_this works only while a shared_ptr owns the
  // object, as Native's member does.
  std::unique_ptr<IceConsent> check_consent(GstElement* webrtc) {
    return std::make_unique<IceConsent>(
        webrtc, ConsentLimits{},
        [weak = weak_from_this()] {
          auto self = weak.lock();
          // The owner is gone, so empty credentials are returned.
          if (!self) return RemoteCredentials{};
          std::lock_guard lock(self->mids_mutex);
          return self->remote.credentials;
        },
        [weak = weak_from_this()](PeerConnectionState state) {
          if (auto self = weak.lock()) self->on_consent(state);
        });
  }

  void on_consent(PeerConnectionState state) {
    {
      std::lock_guard lock(consent_mutex);
      if (!consent) return;  // stopped meanwhile
      // Failed is not stored here: fail_transport would find it already set and return before
      // announcing it or ending the channels.
      if (state != PeerConnectionState::Failed) consent_state = state;
    }
    if (state == PeerConnectionState::Failed) return fail_transport();
    on_state(state);
  }

  // Failed for good, whatever webrtcbin says later.
  void fail_transport() {
    // Strong references taken under the lock keep the channels alive for the last loop, which runs
    // without it.
    std::vector<std::shared_ptr<DataChannel>> ending;
    {
      std::lock_guard lock(consent_mutex);
      // webrtcbin and the consent checks can both report the failure; the second report stops
      // here, so it is not announced again.
      if (consent_state == PeerConnectionState::Failed) return;
      consent_state = PeerConnectionState::Failed;
      for (const auto& weak : channels) {
        if (auto channel = weak.lock()) ending.push_back(std::move(channel));
      }
    }
    // The verdict is already stored, so a handler that asks connection_state() now gets Failed.
    on_state(PeerConnectionState::Failed);
    // With the transport gone no closing handshake can complete.
    for (const auto& channel : ending) end_data_channel(*channel);
  }
};

PeerConnectionState connection_state_of(GstWebRTCPeerConnectionState state) {
  switch (state) {
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTING:
      return PeerConnectionState::Connecting;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CONNECTED:
      return PeerConnectionState::Connected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_DISCONNECTED:
      return PeerConnectionState::Disconnected;
    case GST_WEBRTC_PEER_CONNECTION_STATE_FAILED:
      return PeerConnectionState::Failed;
    case GST_WEBRTC_PEER_CONNECTION_STATE_CLOSED:
      return PeerConnectionState::Closed;
    default:
      return PeerConnectionState::New;
  }
}

void on_connection_state(GstElement* webrtc, GParamSpec*, gpointer data) {
  GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
  // A notify signal carries no value, so the state is read back from the element and is the one at
  // this moment.
  g_object_get(webrtc, "connection-state", &state, nullptr);
  unbox<PeerCallbacks>(data).on_webrtc_state(webrtc, connection_state_of(state));
}

void on_ice_candidate(GstElement*, guint mline, gchar* text, gpointer data) {
  if (!text || !*text) return;  // end of candidates
  PeerCallbacks& callbacks = unbox<PeerCallbacks>(data);
  IceCandidate candidate{text, std::nullopt, static_cast<std::int32_t>(mline)};
  {
    // The lock covers only the lookup. The callback below runs without it, so a handler may call
    // add_ice_candidate, which takes the same mutex.
    std::lock_guard lock(callbacks.mids_mutex);
    // An index beyond the recorded mids, as when the local description's reply has not been
    // handled yet, leaves the mid empty and the candidate goes out with its index alone.
    if (mline < callbacks.local.mids.size()) candidate.sdp_mid = callbacks.local.mids[mline];
  }
  callbacks.on_candidate(candidate);
}

void on_gathering_state(GstElement* webrtc, GParamSpec*, gpointer data) {
  GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
  g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
  if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) {
    unbox<PeerCallbacks>(data).on_gathering_complete();
  }
}

void on_pad_added(GstElement* webrtc, GstPad* pad, gpointer data) {
  // Received media leaves webrtcbin through source pads; the sink pads are for what is sent.
  if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
  // webrtcbin sits directly in the pipeline, so its parent is that pipeline.
  unbox<PeerCallbacks>(data).receivers->attach(GST_ELEMENT_PARENT(webrtc), pad);
}

void on_data_channel(GstElement*, GstWebRTCDataChannel* channel, gpointer data) {
  PeerCallbacks& callbacks = unbox<PeerCallbacks>(data);
  auto wrapped = wrap_data_channel(channel);
  // Listed before the user hears of it, so a failure during the callback ends this channel too.
  callbacks.add_channel(wrapped);
  callbacks.on_channel(std::move(wrapped));
}

GstWebRTCSDPType gst_type(SdpType type) {
  switch (type) {
    case SdpType::Offer:
      return GST_WEBRTC_SDP_TYPE_OFFER;
    case SdpType::Pranswer:
      return GST_WEBRTC_SDP_TYPE_PRANSWER;
    case SdpType::Answer:
      return GST_WEBRTC_SDP_TYPE_ANSWER;
    case SdpType::Rollback:
      return GST_WEBRTC_SDP_TYPE_ROLLBACK;
  }
  return GST_WEBRTC_SDP_TYPE_OFFER;
}

// The text is checked before GStreamer parses it. On success the description owns the parsed
// message, and the caller owns the description and must free it.
Result<GstWebRTCSessionDescription*> gst_description(const SessionDescription& description) {
  if (auto checked = check_session_description(description.sdp); !checked) {
    return fail(std::move(checked.error()));
  }
  GstSDPMessage* message = nullptr;
  gst_sdp_message_new_from_text(description.sdp.c_str(), &message);
  if (!message) return fail("Failed to parse sdp:  - Invalid SDP.");
  return gst_webrtc_session_description_new(gst_type(description.type), message);
}

// Two libnice defaults that WebRTC peers do not share: asking the local router over UPnP to
// open ports (multicast discovery, and up to 200 ms more before gathering ends), and one
// connectivity check every 20 ms, which made connecting several times slower. 5 ms is the
// lowest pacing ICE allows.
constexpr guint kCheckPacingMs = 5;

// A property that the ICE object or the agent does not have is skipped, which leaves the agent's
// default in force. Both objects come from g_object_get with a reference, which is dropped at the
// end.
void tune_ice_agent(GstElement* webrtc) {
  GObject* ice = nullptr;
  g_object_get(webrtc, "ice-agent", &ice, nullptr);
  if (!ice) return;
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(ice), "agent")) {
    GObject* agent = nullptr;
    g_object_get(ice, "agent", &agent, nullptr);
    if (agent && g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "upnp")) {
      g_object_set(agent, "upnp", FALSE, nullptr);
    }
    if (agent && g_object_class_find_property(G_OBJECT_GET_CLASS(agent), "stun-pacing-timer")) {
      g_object_set(agent, "stun-pacing-timer", kCheckPacingMs, nullptr);
    }
    if (agent) g_object_unref(agent);
  }
  g_object_unref(ice);
}

void use_loopback_only(GstElement* webrtc) {
  NiceAgent* agent = nice_agent_of(webrtc);
  if (!agent) return;
  NiceAddress loopback;
  nice_address_init(&loopback);
  if (nice_address_set_from_string(&loopback, "127.0.0.1")) {
    nice_agent_add_local_address(agent, &loopback);
  }
  g_object_unref(agent);
}

std::string closed_text() {
  return rtc_error_text(RtcErrorKind::InvalidState, "The peer connection is closed.");
}

}  // namespace

struct PeerConnection::Native {
  GstElement* pipeline = nullptr;
  // Holds a reference of its own beside the pipeline's; the destructor drops both the element's
  // and the pipeline's.
  GstElement* webrtc = nullptr;
  std::shared_ptr<PeerCallbacks> callbacks = std::make_shared<PeerCallbacks>();
  std::shared_ptr<PendingPromises> promises = std::make_shared<PendingPromises>();
  // Makes a second close() wait until the first has finished, instead of returning halfway
  // through.
  std::mutex close_mutex;
  // Atomic because the other methods read it without taking close_mutex.
  std::atomic<bool> closed{false};
  std::shared_ptr<TransceiverSenders> senders;
  // Chosen meanwhile; webrtcbin reads it when a description makes its ICE streams.
  std::shared_future<std::optional<std::string>> stun_server;
  std::once_flag stun_server_given;

  void give_stun_server() {
    // get() blocks until the choice has been made, so the first description may wait here. Other
    // threads arriving meanwhile wait in call_once, so none goes on before the server is set. An
    // empty choice leaves the property alone.
    std::call_once(stun_server_given, [this] {
      if (const auto& uri = stun_server.get())
        g_object_set(webrtc, "stun-server", uri->c_str(), nullptr);
    });
  }

  // Asks webrtcbin for an offer or answer and reshapes the reply before passing it on. The handler
  // captures shared pointers instead of this, so it can still run once Native is gone.
  void create_description(const char* signal, const char* field, SdpType type,
                          Completion<SessionDescription> done) {
    if (closed) return done(fail(closed_text()));
    give_stun_server();
    GstPromise* promise =
        promises->make([field, type, done, callbacks = callbacks, senders = senders](
                           const GstStructure* reply, bool answered) {
          // The promise was interrupted, as close() does with those still pending, so there is no
          // reply to read.
          if (!answered)
            return done(fail(rtc_error_text(RtcErrorKind::Internal, "operation cancelled")));
          if (const GError* error = promise_error(reply))
            return done(fail(webrtc_error_text(error)));
          // gst_structure_get hands out a copy, which is freed as soon as its text has been taken.
          GstWebRTCSessionDescription* created = nullptr;
          if (!reply || !gst_structure_get(reply, field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION,
                                           &created, nullptr)) {
            return done(fail(rtc_error_text(RtcErrorKind::Internal, "no description was created")));
          }
          std::string sdp = sdp_text(*created);
          gst_webrtc_session_description_free(created);
          sdp = senders->with_sections_shaped(sdp, callbacks->kept_transport_tag());
          // An offer passes on the mids that both sides have bundled, a list that is empty until a
          // remote description has been applied; an answer passes an empty list.
          if (type == SdpType::Offer) {
            sdp = with_negotiated_sections_kept(with_extmap_allow_mixed(std::move(sdp)),
                                                callbacks->negotiated_bundle());
          }
          if (type == SdpType::Answer)
            sdp = with_receivable_codecs(with_negotiated_sections_kept(sdp, {}));
          done(SessionDescription{type, std::move(sdp)});
        });
    g_signal_emit_by_name(webrtc, signal, nullptr, promise);
    gst_promise_unref(promise);
  }

  // Applies a description, then records its facts. The member pointer names which record to
  // replace and also tells a local description from a remote one. Facts are read from the caller's
  // text beforehand but stored only once webrtcbin has accepted it, so a refused description
  // leaves the earlier ones in force.
  void set_description(const char* signal, const SessionDescription& description,
                       AcceptedDescription PeerCallbacks::*side, std::string cancelled,
                       Completion<void> done) {
    if (closed) return done(fail(closed_text()));
    give_stun_server();
    auto made =
        gst_description({description.type, with_rejected_sections_completed(description.sdp)});
    // Runs only when the SDP could be parsed, so a malformed answer does not touch the directions,
    // and before the signal that applies the answer.
    if (made && description.type == SdpType::Answer) forget_inactive_directions(webrtc);
    if (!made) return done(fail(std::move(made.error())));
    std::optional<std::map<std::string, TransceiverDirection>> directions;
    // Only a final answer settles directions. Offers, provisional answers and rollbacks leave this
    // empty, and the directions of the last answer stay. An answer set as the local description is
    // our own.
    if (description.type == SdpType::Answer)
      directions = negotiated_directions(description.sdp, side == &PeerCallbacks::local);
    GstPromise* promise =
        promises->make([done, cancelled, callbacks = callbacks, side,
                        facts = facts_of(description.sdp), directions = std::move(directions),
                        senders = senders, local = side == &PeerCallbacks::local,
                        sdp = description.sdp](const GstStructure* reply, bool answered) mutable {
          if (!answered) return done(fail(cancelled));
          if (const GError* error = promise_error(reply))
            return done(fail(webrtc_error_text(error)));
          senders->description_applied(local, sdp);
          {
            // The record and the directions change under one lock, so a reader does not see the
            // new one beside the old other.
            std::lock_guard lock(callbacks->mids_mutex);
            (*callbacks).*side = std::move(facts);
            if (directions) callbacks->current_directions = std::move(*directions);
          }
          if (directions) {
            // By now the offer's record and the answer's are both stored, so their common bundle
            // is known. It comes after the block above because it takes mids_mutex itself.
            callbacks->keep_transport_tag();
            callbacks->receivers->request_key_frames();
          }
          done({});
        });
    g_signal_emit_by_name(webrtc, signal, *made, promise);
    gst_promise_unref(promise);
    // webrtcbin keeps its own copy for the queued operation, so this one can go.
    gst_webrtc_session_description_free(*made);
  }
};

Result<std::shared_ptr<PeerConnection>> make_peer_connection(
    const Configuration& configuration, std::shared_ptr<PlayoutMixer> playout) {
  auto native = std::make_unique<PeerConnection::Native>();
  native->callbacks->receivers = std::make_unique<Receivers>(std::move(playout));
  native->pipeline = gst_pipeline_new(nullptr);
  native->webrtc = gst_element_factory_make("webrtcbin", nullptr);
  // Either element can be missing; the one that was made is still unowned and has to be released
  // by hand.
  if (!native->pipeline || !native->webrtc) {
    if (native->pipeline) gst_object_unref(native->pipeline);
    if (native->webrtc) gst_object_unref(native->webrtc);
    return fail(rtc_error_text(RtcErrorKind::Internal, "webrtcbin could not be made"));
  }
  // The new element's reference is floating and the bin takes it over. This extra one keeps the
  // pointer valid independently of the pipeline.
  gst_object_ref(native->webrtc);
  gst_bin_add(GST_BIN(native->pipeline), native->webrtc);
  native->senders = std::make_shared<TransceiverSenders>(native->pipeline, native->webrtc);
  // max-bundle puts all media on one transport, the one that transport_tag names.
  g_object_set(native->webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE,
               "ice-transport-policy",
               configuration.transport_policy == IceTransportPolicy::Relay
                   ? GST_WEBRTC_ICE_TRANSPORT_POLICY_RELAY
                   : GST_WEBRTC_ICE_TRANSPORT_POLICY_ALL,
               nullptr);
  // The agent is set up before the pipeline starts, so its first checks and gathering already use
  // these settings.
  tune_ice_agent(native->webrtc);
  if (configuration.loopback_only) use_loopback_only(native->webrtc);
  const IceServerUris uris = ice_server_uris(configuration.servers);
  native->stun_server = choose_stun_server(uris.stun);
  for (const std::string& turn : uris.turn) {
    gboolean added = FALSE;
    g_signal_emit_by_name(native->webrtc, "add-turn-server", turn.c_str(), &added);
  }

  // Handlers are connected while the pipeline is still stopped, so no signal from its start is
  // missed.
  connect_shared(native->webrtc, "notify::connection-state", G_CALLBACK(on_connection_state),
                 native->callbacks);
  connect_shared(native->webrtc, "on-ice-candidate", G_CALLBACK(on_ice_candidate),
                 native->callbacks);
  connect_shared(native->webrtc, "on-data-channel", G_CALLBACK(on_data_channel), native->callbacks);
  connect_shared(native->webrtc, "notify::ice-gathering-state", G_CALLBACK(on_gathering_state),
                 native->callbacks);
  connect_shared(native->webrtc, "pad-added", G_CALLBACK(on_pad_added), native->callbacks);

  // Copied first because native is moved into the connection on the next line.
  GstElement* pipeline = native->pipeline;
  auto connection = std::make_shared<PeerConnection>(std::move(native));
  if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    // Returning drops the only reference to the connection, and its destructor closes it and frees
    // both elements.
    return fail(rtc_error_text(RtcErrorKind::Internal, "webrtcbin could not start"));
  }
  discard_bus_messages(pipeline);
  return connection;
}

PeerConnection::PeerConnection(std::unique_ptr<Native> native) : native_(std::move(native)) {}

PeerConnection::~PeerConnection() {
  close();
  // A negotiation step that was running while the connection closed can have added elements
  // in the state of that moment; no step runs any more, so this stops them too.
  gst_element_set_state(native_->pipeline, GST_STATE_NULL);
  gst_object_unref(native_->webrtc);
  gst_object_unref(native_->pipeline);
}

void PeerConnection::create_offer(Completion<SessionDescription> done) {
  native_->create_description("create-offer", "offer", SdpType::Offer, std::move(done));
}

void PeerConnection::create_answer(Completion<SessionDescription> done) {
  native_->create_description("create-answer", "answer", SdpType::Answer, std::move(done));
}

void PeerConnection::set_local_description(const SessionDescription& description,
                                           Completion<void> done) {
  native_->set_description(
      "set-local-description", description, &PeerCallbacks::local,
      rtc_error_text(RtcErrorKind::Internal, "set_local_description cancelled"), std::move(done));
}

void PeerConnection::set_remote_description(const SessionDescription& description,
                                            Completion<void> done) {
  // Tracks are announced as the description is applied, before the caller hears of it.
  native_->set_description(
      "set-remote-description", description, &PeerCallbacks::remote,
      "set_remote_description cancelled",
      [done = std::move(done), callbacks = native_->callbacks,
       sdp = description.sdp](Result<void> applied) {
        // This runs after the remote facts have been stored, so a track handler already sees the
        // new mids and directions. A refused description announces no tracks.
        if (applied) {
          for (const RemoteTrack& track : callbacks->receivers->add_from(sdp)) {
            callbacks->on_track(track);
          }
        }
        done(std::move(applied));
      });
}

void PeerConnection::add_ice_candidate(const IceCandidate& candidate, Completion<void> done) {
  if (native_->closed) return done(fail(closed_text()));
  if (auto checked = check_candidate(candidate.candidate); !checked) {
    return done(fail(std::move(checked.error())));
  }
  // A mid names the media section; without one the index does. Either must name a section of
  // the remote description applied so far.
  std::optional<guint> mline;
  {
    // The remote mids are recorded in the reply to set_remote_description, so a candidate added
    // before that call completes does not find its section.
    std::lock_guard lock(native_->callbacks->mids_mutex);
    const Mids& mids = native_->callbacks->remote.mids;
    // An empty mid counts as none. With remote mids "a" and "b", the mid "b" gives 1 and index 2
    // is refused. A mid that matches nothing is refused as well, even if the index would fit.
    if (candidate.sdp_mid && !candidate.sdp_mid->empty()) {
      for (std::size_t i = 0; i < mids.size() && !mline; ++i) {
        if (mids[i] == candidate.sdp_mid) mline = static_cast<guint>(i);
      }
    } else if (candidate.sdp_mline_index && *candidate.sdp_mline_index >= 0 &&
               static_cast<std::size_t>(*candidate.sdp_mline_index) < mids.size()) {
      mline = static_cast<guint>(*candidate.sdp_mline_index);
    }
  }
  if (!mline) {
    return done(
        fail(rtc_error_text(RtcErrorKind::Internal,
                            "The candidate names no media section of the remote description.")));
  }
  g_signal_emit_by_name(native_->webrtc, "add-ice-candidate", *mline, candidate.candidate.c_str());
  // webrtcbin runs its operations in order and gives no completion for a candidate: a
  // statistics request queued behind it completes once the candidate has been taken.
  GstPromise* promise = native_->promises->make([done](const GstStructure*, bool answered) {
    if (!answered)
      return done(fail(rtc_error_text(RtcErrorKind::Internal, "add_ice_candidate cancelled")));
    done({});
  });
  g_signal_emit_by_name(native_->webrtc, "get-stats", nullptr, promise);
  gst_promise_unref(promise);
}

void PeerConnection::get_stats(Completion<nlohmann::json> done) {
  if (native_->closed) return done(fail(closed_text()));
  // The reply handler holds this reference, so the element outlives the connection object if the
  // reply comes late.
  std::shared_ptr<GstElement> webrtc(GST_ELEMENT(gst_object_ref(native_->webrtc)),
                                     gst_object_unref);
  // Descriptions, playout counts, measured media and codecs are captured at the time of the
  // request. The sent streams are read when the reply arrives, once, so that the two steps using
  // them agree.
  GstPromise* promise = native_->promises->make(
      [done, webrtc, described = current_descriptions(webrtc.get()), senders = native_->senders,
       playout = native_->callbacks->receivers->playout_counts(),
       sent_media = native_->senders->measured_media(),
       received_media = native_->callbacks->receivers->measured_media(),
       received_codecs = native_->callbacks->receivers->codecs()](const GstStructure* reply,
                                                                  bool answered) {
        if (!answered)
          return done(fail(rtc_error_text(RtcErrorKind::Internal, "get_stats cancelled")));
        nlohmann::json report = stats_report(reply);
        add_selected_pairs(report, webrtc.get());
        label_streams(report, described.local, described.remote);
        const auto sent = senders->sent_streams();
        mend_outbound_streams(report, sent);
        add_stats_members(report, described.local, described.remote, sent, received_codecs,
                          *playout);
        add_measured_media(report, sent_media, received_media);
        done(std::move(report));
      });
  g_signal_emit_by_name(native_->webrtc, "get-stats", nullptr, promise);
  gst_promise_unref(promise);
}

Result<std::shared_ptr<DataChannel>> PeerConnection::create_data_channel(
    const std::string& label, const DataChannelInit& init) {
  if (native_->closed) return fail(closed_text());
  GstStructure* options = gst_structure_new(
      "data-channel-options", "ordered", G_TYPE_BOOLEAN, init.ordered, "negotiated", G_TYPE_BOOLEAN,
      init.negotiated, "protocol", G_TYPE_STRING, init.protocol.c_str(), nullptr);
  // The two limits are put in only when the caller set them; otherwise webrtcbin's own defaults
  // apply.
  if (init.max_retransmits) {
    gst_structure_set(options, "max-retransmits", G_TYPE_INT, *init.max_retransmits, nullptr);
  }
  if (init.max_packet_life_time_ms) {
    gst_structure_set(options, "max-packet-lifetime", G_TYPE_INT, *init.max_packet_life_time_ms,
                      nullptr);
  }
  GstWebRTCDataChannel* channel = nullptr;
  g_signal_emit_by_name(native_->webrtc, "create-data-channel", label.c_str(), options, &channel);
  gst_structure_free(options);
  if (!channel) {
    return fail(
        rtc_error_text(RtcErrorKind::InvalidState, "the data channel could not be created"));
  }
  // The signal returned a reference that belongs to this method. It is dropped only after
  // wrapping, so the wrapper must hold one of its own.
  auto wrapped = wrap_data_channel(channel);
  gst_object_unref(channel);
  // Listed like the remote side's channels, so fail_transport ends it too.
  native_->callbacks->add_channel(wrapped);
  return wrapped;
}

std::vector<TransceiverInfo> PeerConnection::transceivers() const {
  std::vector<TransceiverInfo> out;
  GArray* list = nullptr;
  g_signal_emit_by_name(native_->webrtc, "get-transceivers", &list);
  if (!list) return out;
  for (guint i = 0; i < list->len; ++i) {
    GstWebRTCRTPTransceiver* transceiver = g_array_index(list, GstWebRTCRTPTransceiver*, i);
    gchar* mid = nullptr;
    GstWebRTCRTPTransceiverDirection direction = GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_NONE;
    GstWebRTCKind kind = GST_WEBRTC_KIND_UNKNOWN;
    // The mid comes back as a newly allocated string, or null before one is assigned, hence the
    // g_free.
    g_object_get(transceiver, "mid", &mid, "direction", &direction, "kind", &kind, nullptr);
    TransceiverInfo info;
    if (mid) info.mid = mid;
    g_free(mid);
    switch (direction) {
      case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDRECV:
        info.direction = TransceiverDirection::SendRecv;
        break;
      case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_SENDONLY:
        info.direction = TransceiverDirection::SendOnly;
        break;
      case GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY:
        info.direction = TransceiverDirection::RecvOnly;
        break;
      default:
        info.direction = TransceiverDirection::Inactive;
        break;
    }
    info.kind = kind == GST_WEBRTC_KIND_AUDIO   ? MediaKind::Audio
                : kind == GST_WEBRTC_KIND_VIDEO ? MediaKind::Video
                                                : MediaKind::Unknown;
    info.sender = native_->senders->sender_for(transceiver);
    // Our own record of a stopped sender wins over the direction webrtcbin reports.
    if (info.sender->stopped()) info.direction = TransceiverDirection::Stopped;
    // What the last answer settled, as opposed to the direction above, which is the wanted one.
    if (info.mid) info.current_direction = native_->callbacks->current_direction(*info.mid);
    out.push_back(std::move(info));
  }
  g_array_unref(list);
  return out;
}

Result<std::shared_ptr<RtpSender>> PeerConnection::add_track(std::shared_ptr<MediaTrack> track,
                                                             const std::string& stream_id) {
  if (native_->closed) return fail(closed_text());
  return native_->senders->add(std::move(track), TransceiverDirection::SendRecv, stream_id);
}

Result<std::shared_ptr<RtpSender>> PeerConnection::add_transceiver(
    std::shared_ptr<MediaTrack> track, TransceiverDirection direction,
    const std::string& stream_id) {
  if (native_->closed) return fail(closed_text());
  return native_->senders->add(std::move(track), direction, stream_id);
}

Result<void> PeerConnection::stop_transceiver(std::size_t index) {
  if (native_->closed) return fail(closed_text());
  std::vector<GstWebRTCRTPTransceiver*> list = list_transceivers(native_->webrtc);
  // The list is read only before drop_transceivers releases it, which is why the result is worked
  // out first and reported after.
  if (index < list.size()) native_->senders->stop(list[index]);
  const bool found = index < list.size();
  drop_transceivers(list);
  if (!found) return fail(rtc_error_text(RtcErrorKind::InvalidState, "No such transceiver"));
  return {};
}

IceGatheringState PeerConnection::ice_gathering_state() const {
  GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
  g_object_get(native_->webrtc, "ice-gathering-state", &state, nullptr);
  if (state == GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE) return IceGatheringState::Complete;
  if (state == GST_WEBRTC_ICE_GATHERING_STATE_GATHERING) return IceGatheringState::Gathering;
  return IceGatheringState::New;
}

std::optional<SessionDescription> PeerConnection::current_local_description() const {
  return description_property(native_->webrtc, "current-local-description");
}

// Looks at closing first, then at the consent verdict, then at webrtcbin: if the checks say
// Disconnected while webrtcbin still says connected, the answer is Disconnected.
PeerConnectionState PeerConnection::connection_state() const {
  if (native_->closed) return PeerConnectionState::Closed;
  {
    std::lock_guard lock(native_->callbacks->consent_mutex);
    if (native_->callbacks->consent_state) return *native_->callbacks->consent_state;
  }
  GstWebRTCPeerConnectionState state = GST_WEBRTC_PEER_CONNECTION_STATE_NEW;
  g_object_get(native_->webrtc, "connection-state", &state, nullptr);
  return connection_state_of(state);
}

void PeerConnection::set_on_connection_state(std::function<void(PeerConnectionState)> fn) {
  native_->callbacks->on_state.set(std::move(fn));
}

void PeerConnection::set_on_ice_candidate(std::function<void(const IceCandidate&)> fn) {
  native_->callbacks->on_candidate.set(std::move(fn));
}

void PeerConnection::set_on_data_channel(std::function<void(std::shared_ptr<DataChannel>)> fn) {
  native_->callbacks->on_channel.set(std::move(fn));
}

void PeerConnection::set_on_track(std::function<void(const RemoteTrack&)> fn) {
  native_->callbacks->on_track.set(std::move(fn));
}

void PeerConnection::set_on_gathering_complete(std::function<void()> fn) {
  native_->callbacks->on_gathering_complete.set(std::move(fn));
}

void PeerConnection::close() {
  std::lock_guard lock(native_->close_mutex);
  // The exchange lets one call do the work; later ones, the destructor's included, return here.
  if (native_->closed.exchange(true)) return;
  // The handlers go first, so the state changes of the shutdown itself are not reported: closing
  // calls no state callback, though connection_state() then returns Closed.
  disconnect_handler(native_->webrtc, G_CALLBACK(on_connection_state));
  disconnect_handler(native_->webrtc, G_CALLBACK(on_ice_candidate));
  disconnect_handler(native_->webrtc, G_CALLBACK(on_data_channel));
  disconnect_handler(native_->webrtc, G_CALLBACK(on_gathering_state));
  disconnect_handler(native_->webrtc, G_CALLBACK(on_pad_added));
  // Follows the handlers because on_webrtc_state could otherwise start a new checker after this
  // one was taken.
  native_->callbacks->take_consent().reset();
  gst_element_set_state(native_->pipeline, GST_STATE_NULL);
  // With the pipeline stopped, the requests still waiting get their cancelled error.
  native_->promises->interrupt_all();
  // Comes after the promises, since a reply to an answer still uses the receivers to request key
  // frames.
  native_->callbacks->receivers->clear();
}

}  // namespace ruvovi::rtc
