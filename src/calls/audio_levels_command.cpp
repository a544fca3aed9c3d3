#include "calls/audio_levels_command.hpp"

#include <cmath>

#include "calls/media_tracks.hpp"
#include "calls/native_peer.hpp"

namespace ruvovi::calls {
namespace {

// An enabled audio track without a meter: measured from the peers' statistics.
struct MeasuredTrack {
  std::string id;
  std::string track_id;
  bool microphone = false;
};

// Settles what the track records alone can answer; the rest is left for the statistics.
Result<std::vector<MeasuredTrack>> settle_from_records(NativeCalls& calls,
                                                       const std::vector<std::string>& ids,
                                                       Json& levels) {
  std::vector<MeasuredTrack> measured;
  std::lock_guard lock(calls.tracks_mutex);
  for (const std::string& id : ids) {
    auto it = calls.tracks.find(id);
    if (it == calls.tracks.end() || it->second->track->kind() != rtc::MediaKind::Audio) continue;
    const LocalMediaTrack& record = *it->second;
    if (!record.track->enabled()) {
      levels[id] = json_float(0.0f);
    } else if (record.meter_level) {
      const float level = record.meter_level->load(std::memory_order_relaxed);
      if (level < 0 || !std::isfinite(level)) return fail(std::string(kMicrophoneMeterFailed));
      levels[id] = json_float(level);
    } else {
      measured.push_back({id, record.track->id(), record.audio_holder.has_value()});
    }
  }
  return measured;
}

struct PeerLookups {
  LocalLevelLookup local;
  RemoteLevelLookup remote;
  bool empty() const { return local.empty() && remote.empty(); }
  bool contains(const std::string& id) const { return local.contains(id) || remote.contains(id); }
};

PeerLookups lookups_for(NativePeer& peer, const std::vector<MeasuredTrack>& measured) {
  PeerLookups lookups;
  std::lock_guard lock(peer.remote_tracks->mutex);
  for (const MeasuredTrack& track : measured) {
    if (track.microphone) {
      lookups.local.insert_or_assign(track.id, track.track_id);
    } else if (auto it = peer.remote_tracks->mids.find(track.id);
               it != peer.remote_tracks->mids.end() && it->second) {
      lookups.remote.insert_or_assign(track.id, *it->second);
    }
  }
  return lookups;
}

std::map<std::string, float> levels_from_report(AudioLevelState& state, const Json& report,
                                                const PeerLookups& lookups, MonotonicTime now) {
  std::lock_guard lock(state.mutex);
  std::erase_if(state.history, [&](const auto& entry) { return !lookups.contains(entry.first); });
  return update_audio_levels(state.history,
                             collect_audio_samples(report, lookups.local, lookups.remote), now);
}

std::vector<std::shared_ptr<NativePeer>> current_peers(NativeCalls& calls) {
  std::vector<std::shared_ptr<NativePeer>> peers;
  std::lock_guard lock(calls.peers_mutex);
  for (const auto& [id, peer] : calls.peers) peers.push_back(peer);
  return peers;
}

bool still_enabled(NativeCalls& calls, const std::string& id) {
  auto track = media_track_of(calls, id);
  return track && (*track)->enabled();
}

asio::awaitable<Result<Answer>> audio_levels(Invocation& invocation) {
  RUVOVI_CO_TRY(calls, invocation.app.states.require<NativeCalls>("NativeCalls"));
  RUVOVI_CO_TRY(ids, invocation.args.required<std::vector<std::string>>("ids"));
  LevelReadings readings;
  Result<Json> levels = co_await native_media_audio_levels(*calls, std::move(ids), readings);
  co_return map_value(std::move(levels), [](Json json) { return Answer(std::move(json)); });
}

}  // namespace

asio::awaitable<Result<Json>> native_media_audio_levels(NativeCalls& calls,
                                                        std::vector<std::string> ids,
                                                        LevelReadings readings) {
  if (ids.size() > kMaxAudioLevelIds) co_return fail("too-many-audio-tracks");
  Json levels = Json::object();
  for (const std::string& id : ids) levels[id] = nullptr;
  RUVOVI_CO_TRY(measured, settle_from_records(calls, ids, levels));
  if (measured.empty()) co_return levels;

  std::vector<std::shared_ptr<NativePeer>> asked;
  std::vector<PeerLookups> lookups;
  for (std::shared_ptr<NativePeer>& peer : current_peers(calls)) {
    if (peer->closed->load()) continue;
    PeerLookups peer_lookups = lookups_for(*peer, measured);
    if (peer_lookups.empty()) continue;
    asked.push_back(std::move(peer));
    lookups.push_back(std::move(peer_lookups));
  }
  std::vector<Result<Json>> reports = co_await every_peer_stats(asked, readings.stats);
  for (std::size_t i = 0; i < asked.size(); ++i) {
    if (!reports[i]) co_return fail(std::move(reports[i].error()));
    const auto peer_levels =
        levels_from_report(asked[i]->audio_level_state, *reports[i], lookups[i], readings.now());
    for (const auto& [id, level] : peer_levels) {
      if (still_enabled(calls, id)) levels[id] = json_float(level);
    }
  }
  co_return levels;
}

CommandTable audio_level_command_rows() {
  CommandTable rows;
  rows.push_back(async_row("native_media_audio_levels", audio_levels));
  return rows;
}

}  // namespace ruvovi::calls
