#pragma once
// Which transceivers a stop of send slots and mids designates, and what it removes. The slot
// map is any map from slot name to a sender pointer whose track_id() names its current track.
#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "calls/rtc/types.hpp"
#include "core/result.hpp"

namespace ruvovi::calls {

inline bool is_sending(rtc::TransceiverDirection direction) {
  return direction == rtc::TransceiverDirection::SendRecv ||
         direction == rtc::TransceiverDirection::SendOnly;
}

// One transceiver as the stop sees it, in the connection's order.
struct SlotTransceiver {
  std::optional<std::string> mid;
  rtc::TransceiverDirection direction = rtc::TransceiverDirection::Inactive;
  std::optional<std::string> track_id;  // of its sender's current track
};

// The names of the slots whose sender now holds a track with this id; none for no id.
template <class Senders>
std::vector<std::string> find_slot_by_track_id(const Senders& senders,
                                               const std::optional<std::string>& track_id) {
  std::vector<std::string> names;
  if (!track_id) return names;
  for (const auto& [name, sender] : senders) {
    if (sender->track_id() == track_id) names.push_back(name);
  }
  return names;
}

// The positions to stop, or the first name or mid that designates nothing.
template <class Senders>
Result<std::set<std::size_t>> designated_transceivers(const std::vector<SlotTransceiver>& list,
                                                      const Senders& senders,
                                                      const std::vector<std::string>& names,
                                                      const std::vector<std::string>& mids) {
  std::set<std::size_t> marked;
  for (const std::string& name : names) {
    auto slot = senders.find(name);
    if (slot == senders.end()) return fail("missing-media-sender");
    const std::optional<std::string> track_id = slot->second->track_id();
    if (!track_id) return fail("missing-media-track");
    auto carrier = std::find_if(list.begin(), list.end(), [&](const SlotTransceiver& t) {
      return is_sending(t.direction) && t.track_id == track_id;
    });
    if (carrier == list.end()) return fail("missing-media-transceiver");
    marked.insert(static_cast<std::size_t>(carrier - list.begin()));
  }
  for (const std::string& mid : mids) {
    auto named = std::find_if(list.begin(), list.end(), [&](const SlotTransceiver& t) {
      return t.mid && !t.mid->empty() && *t.mid == mid;
    });
    if (named == list.end()) return fail("missing-media-transceiver");
    marked.insert(static_cast<std::size_t>(named - list.begin()));
  }
  return marked;
}

// Stops each designated transceiver once, in the connection's order, and removes the slots
// whose sender carried its track; answers the stopped mids. Nothing is stopped unless every
// name and mid designates a transceiver; a refused stop keeps what was done before it.
template <class Senders>
Result<std::vector<std::string>> stop_slot_transceivers(
    const std::vector<SlotTransceiver>& list, Senders& senders,
    const std::vector<std::string>& names, const std::vector<std::string>& mids,
    const std::function<Result<void>(std::size_t)>& stop) {
  auto marked = designated_transceivers(list, senders, names, mids);
  if (!marked) return fail(std::move(marked.error()));
  std::vector<std::string> stopped;
  for (std::size_t position : *marked) {
    const SlotTransceiver& transceiver = list[position];
    const std::vector<std::string> slots = find_slot_by_track_id(
        senders, is_sending(transceiver.direction) ? transceiver.track_id : std::nullopt);
    if (auto done = stop(position); !done) return fail(std::move(done.error()));
    for (const std::string& name : slots) senders.erase(name);
    if (transceiver.mid && !transceiver.mid->empty()) stopped.push_back(*transceiver.mid);
  }
  return stopped;
}

}  // namespace ruvovi::calls
