/*
 * Runs the commands that declare a peer's send slots, swap a slot's track and stop slots. Each
 * handler decodes its arguments and hands a lambda to on_peer, which finds the peer, waits for its
 * op_lock and runs the lambda while holding it. Inside that, the slot map is touched only under
 * senders_mutex. Received tracks have a map and mutex of their own, handled once senders_mutex is
 * released.
 */
#include "calls/slot_commands.hpp"

#include "calls/media_tracks.hpp"
#include "calls/native_peer.hpp"
#include "calls/placeholder_track.hpp"
#include "calls/replace_slot_track.hpp"
#include "calls/send_slots.hpp"
#include "calls/slot.hpp"

namespace ruvovi::calls {
namespace {

Result<NativeCalls*> slot_native_calls(Invocation& invocation) {
  return invocation.app.states.require<NativeCalls>("NativeCalls");
}

// The factory is fetched here only when a placeholder must be made from the slot's kind.
Result<std::shared_ptr<rtc::MediaTrack>> slot_track(NativeCalls& calls, const Slot& slot) {
  if (slot.track_id) return media_track_of(calls, *slot.track_id);
  auto factory = get_peer_factory(calls);
  if (!factory) return fail(std::move(factory.error()));
  return create_placeholder_track(**factory, slot.kind);
}

// Slots already in the map are skipped, so repeating a call adds only the missing ones. A failure
// part way keeps the slots declared before it.
Result<void> declare_slots(NativeCalls& calls, NativePeer& peer, const std::string& id,
                           const std::vector<Slot>& slots, bool send_only) {
  for (const Slot& slot : slots) {
    {
      // The lock ends with this block, so it is not held while the track is made and added, and
      // can be taken again below. The op_lock held by on_peer keeps other commands run through it
      // from declaring the same name in between.
      std::lock_guard lock(peer.senders_mutex);
      if (peer.senders.contains(slot.slot)) continue;
    }
    auto track = slot_track(calls, slot);
    if (!track) return fail(std::move(track.error()));
    auto sender = send_only ? peer.connection->add_transceiver(
                                  std::move(*track), rtc::TransceiverDirection::SendOnly, id)
                            : peer.connection->add_track(std::move(*track), id);
    if (!sender) return fail(std::move(sender.error()));
    std::lock_guard lock(peer.senders_mutex);
    peer.senders.insert_or_assign(slot.slot, std::move(*sender));
  }
  return {};
}

// Without a track id, a null track goes to replace_slot_track. An id that is given is looked up
// before the slot, so its error comes first.
Result<void> replace_track(NativeCalls& calls, NativePeer& peer, const std::string& slot,
                           const std::optional<std::string>& track_id) {
  std::shared_ptr<rtc::MediaTrack> track;
  if (track_id) {
    auto found = media_track_of(calls, *track_id);
    if (!found) return fail(std::move(found.error()));
    track = std::move(*found);
  }
  std::shared_ptr<rtc::RtpSender> sender;
  {
    std::lock_guard lock(peer.senders_mutex);
    auto it = peer.senders.find(slot);
    if (it == peer.senders.end()) return fail("missing-media-sender");
    // The copied pointer keeps the sender alive after the lock is released, even if its slot
    // leaves the map.
    sender = it->second;
  }
  auto factory = get_peer_factory(calls);
  if (!factory) return fail(std::move(factory.error()));
  return replace_slot_track(**factory, *sender, std::move(track));
}

std::vector<SlotTransceiver> slot_view(const std::vector<rtc::TransceiverInfo>& transceivers) {
  std::vector<SlotTransceiver> view;
  for (const rtc::TransceiverInfo& transceiver : transceivers) {
    // The order must match transceivers(), because a position in this view is what
    // stop_transceiver receives.
    view.push_back({transceiver.mid, transceiver.direction, transceiver.sender->track_id()});
  }
  return view;
}

// The peer's received tracks of those mids leave its map and are stopped.
void stop_received_tracks(NativeCalls& calls, RemoteTracks& remote,
                          const std::vector<std::string>& mids) {
  std::vector<std::string> removed;
  {
    std::lock_guard lock(remote.mutex);
    // Ids are only collected under the lock; the tracks are stopped after its release. An entry
    // without a mid never matches.
    std::erase_if(remote.mids, [&](const auto& entry) {
      const bool stopped =
          entry.second && std::find(mids.begin(), mids.end(), *entry.second) != mids.end();
      if (stopped) removed.push_back(entry.first);
      return stopped;
    });
  }
  for (const std::string& id : removed) stop_media_track(calls, id);
}

Result<Json> stop_slots(NativeCalls& calls, NativePeer& peer, const std::vector<std::string>& names,
                        const std::vector<std::string>& mids) {
  Result<std::vector<std::string>> stopped = [&] {
    // One lock covers matching, stopping and erasing, so the slot map cannot change between them.
    // It ends with the lambda, before received tracks are stopped.
    std::lock_guard lock(peer.senders_mutex);
    return stop_slot_transceivers(
        slot_view(peer.connection->transceivers()), peer.senders, names, mids,
        [&](std::size_t position) { return peer.connection->stop_transceiver(position); });
  }();
  if (!stopped) return fail(std::move(stopped.error()));
  stop_received_tracks(calls, *peer.remote_tracks, *stopped);
  return Json(*stopped);
}

// Runs `work` on the open peer under its op_lock; a peer closed meanwhile answers so.
template <class Work>
asio::awaitable<Result<Answer>> on_peer(NativeCalls& calls, const std::string& id, Work work) {
  auto found = get_open_peer(calls, id);
  if (!found) co_return fail(std::move(found.error()));
  // This reference keeps the peer alive while the coroutine is suspended.
  std::shared_ptr<NativePeer> peer = std::move(*found);
  auto guard = co_await peer->op_lock.lock();
  // The peer may close during the wait for op_lock, so the flag is read once the lock is held.
  if (peer->closed->load()) co_return fail("native-peer-closed");
  Result<Json> outcome = work(*peer);
  if (!outcome) co_return fail(std::move(outcome.error()));
  co_return Answer(std::move(*outcome));
}

// Turns a success without a value into the JSON null that on_peer can answer with.
Result<Json> null_json(Result<void> outcome) {
  if (!outcome) return fail(std::move(outcome.error()));
  return Json(nullptr);
}

asio::awaitable<Result<Answer>> peer_slots(Invocation& invocation) {
  RUVOVI_CO_TRY(calls, slot_native_calls(invocation));
  const Args& args = invocation.args;
  RUVOVI_CO_TRY(id, args.required<std::string>("id"));
  RUVOVI_CO_TRY(slots, args.required<std::vector<Slot>>("slots"));
  RUVOVI_CO_TRY(send_only, args.required<bool>("sendOnly"));
  // Capturing by reference works because this frame, with its locals, stays alive until the
  // awaited on_peer finishes.
  Result<Answer> answer = co_await on_peer(*calls, id, [&](NativePeer& peer) {
    return null_json(declare_slots(*calls, peer, id, slots, send_only));
  });
  co_return answer;
}

asio::awaitable<Result<Answer>> peer_replace(Invocation& invocation) {
  RUVOVI_CO_TRY(calls, slot_native_calls(invocation));
  const Args& args = invocation.args;
  RUVOVI_CO_TRY(id, args.required<std::string>("id"));
  RUVOVI_CO_TRY(slot, args.required<std::string>("slot"));
  RUVOVI_CO_TRY(track_id, args.optional<std::string>("trackId"));
  Result<Answer> answer = co_await on_peer(*calls, id, [&](NativePeer& peer) {
    return null_json(replace_track(*calls, peer, slot, track_id));
  });
  co_return answer;
}

asio::awaitable<Result<Answer>> peer_stop_slots(Invocation& invocation) {
  RUVOVI_CO_TRY(calls, slot_native_calls(invocation));
  const Args& args = invocation.args;
  RUVOVI_CO_TRY(id, args.required<std::string>("id"));
  RUVOVI_CO_TRY(names, args.optional<std::vector<std::string>>("slots"));
  RUVOVI_CO_TRY(mids, args.optional<std::vector<std::string>>("mids"));
  Result<Answer> answer = co_await on_peer(*calls, id, [&](NativePeer& peer) {
    // An omitted list counts as empty; with both omitted, nothing is stopped and the answer is an
    // empty array.
    return stop_slots(*calls, peer, names.value_or(std::vector<std::string>{}),
                      mids.value_or(std::vector<std::string>{}));
  });
  co_return answer;
}

}  // namespace

CommandTable slot_command_rows() {
  CommandTable rows;
  rows.push_back(async_row("native_peer_slots", peer_slots));
  rows.push_back(async_row("native_peer_replace", peer_replace));
  rows.push_back(async_row("native_peer_stop_slots", peer_stop_slots));
  return rows;
}

}  // namespace ruvovi::calls
