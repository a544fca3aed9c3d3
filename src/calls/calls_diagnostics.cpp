#include "calls/calls_diagnostics.hpp"

#include <algorithm>
#include <limits>

#include "calls/enum_name.hpp"
#include "calls/media_tracks.hpp"
#include "calls/native_peer.hpp"
#include "calls/relayed_pair.hpp"
#include "calls/stats_summary.hpp"
#include "calls/transceiver_diagnostics.hpp"

namespace ruvovi::calls {
namespace {

// The registry id of the track received on that mid, if any.
std::optional<std::string> received_track_id(NativePeer& peer,
                                             const std::optional<std::string>& mid) {
  if (!mid) return std::nullopt;
  std::lock_guard lock(peer.remote_tracks->mutex);
  for (const auto& [id, track_mid] : peer.remote_tracks->mids) {
    if (track_mid == mid) return id;
  }
  return std::nullopt;
}

std::shared_ptr<const rtc::MediaTrack> registered_track(NativeCalls& calls,
                                                        const std::optional<std::string>& id) {
  if (!id) return nullptr;
  auto track = media_track_of(calls, *id);
  return track ? std::move(*track) : nullptr;
}

// The sender's own track: a placeholder is never registered.
TransceiverView slot_view(NativeCalls& calls, NativePeer& peer,
                          const rtc::TransceiverInfo& transceiver) {
  return {transceiver.mid, transceiver.direction, transceiver.current_direction,
          transceiver.sender->track(),
          registered_track(calls, received_track_id(peer, transceiver.mid))};
}

Json peer_diagnostics(NativeCalls& calls, const std::string& id, NativePeer& peer,
                      const Json& report) {
  Json slots = Json::array();
  for (const rtc::TransceiverInfo& transceiver : peer.connection->transceivers())
    slots.push_back(transceiver_diagnostics(slot_view(calls, peer, transceiver)));
  Json media = Json::array();
  for (const Json& object : report) {
    if (auto summary = summarize_rtc_stats(object)) media.push_back(std::move(*summary));
  }
  return {{"connection",
           enum_name(rtc::peer_connection_state_text(peer.connection->connection_state()))},
          {"id", id},
          {"media", std::move(media)},
          {"relayed", selected_pair_is_relayed(report)},
          {"slots", std::move(slots)}};
}

using PeerEntries = std::vector<std::pair<std::string, std::shared_ptr<NativePeer>>>;

PeerEntries current_peer_entries(NativeCalls& calls) {
  std::lock_guard lock(calls.peers_mutex);
  return PeerEntries(calls.peers.begin(), calls.peers.end());
}

asio::awaitable<Result<Answer>> calls_diagnostics(Invocation& invocation) {
  RUVOVI_CO_TRY(calls, invocation.app.states.require<NativeCalls>("NativeCalls"));
  PeerStatsRequest stats = connection_stats();
  Result<Json> snapshot = co_await native_calls_diagnostics(*calls, stats);
  co_return map_value(std::move(snapshot), [](Json json) { return Answer(std::move(json)); });
}

}  // namespace

std::shared_ptr<AudioDeviceState> factory_audio_device(NativeCalls& calls) {
  std::lock_guard lock(calls.runtime_mutex);
  return calls.runtime ? calls.runtime->audio_device : nullptr;
}

Json audio_device_diagnostics(AudioDeviceState& device) {
  std::lock_guard lock(device.mutex);
  const rtc::AudioDeviceModule& module = device.factory->audio_device();
  const std::uint64_t references = module.references();
  return {{"active", module.connected() && references > 0},
          {"owners", static_cast<std::int32_t>(std::min<std::uint64_t>(
                         references, std::numeric_limits<std::int32_t>::max()))},
          {"playoutEnabled", module.playout_enabled()},
          {"playoutInitialized", module.playout_initialized()},
          {"recordingEnabled", module.recording_enabled()},
          {"recordingInitialized", module.recording_initialized()}};
}

asio::awaitable<Result<Json>> native_calls_diagnostics(NativeCalls& calls, PeerStatsRequest stats) {
  const PeerEntries entries = current_peer_entries(calls);
  std::vector<std::shared_ptr<NativePeer>> asked;
  for (const auto& entry : entries) asked.push_back(entry.second);
  std::vector<Result<Json>> reports = co_await every_peer_stats(std::move(asked), stats);
  Json peers = Json::array();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!reports[i]) co_return fail(std::move(reports[i].error()));
    peers.push_back(peer_diagnostics(calls, entries[i].first, *entries[i].second, *reports[i]));
  }
  std::shared_ptr<AudioDeviceState> device = factory_audio_device(calls);
  Json audio = device ? audio_device_diagnostics(*device) : Json();
  co_return Json{{"audio", std::move(audio)}, {"peers", std::move(peers)}};
}

CommandTable diagnostics_command_rows() {
  CommandTable rows;
  rows.push_back(async_row("native_calls_diagnostics", calls_diagnostics));
  return rows;
}

}  // namespace ruvovi::calls
