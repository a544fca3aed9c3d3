#include "shell/page_queue.hpp"

#include <utility>

namespace ruvovi {
namespace {

// Batch serials are unique over all windows, so a late end never matches a batch
// of another page. Main thread only.
std::uint64_t last_batch_serial = 0;

}  // namespace

void PageQueue::set_listened(std::uint64_t serial, std::set<std::string, std::less<>> names) {
  if (serial <= listened_serial_) return;
  listened_serial_ = serial;
  listened_ = std::move(names);
}

bool PageQueue::listens(std::string_view event) const { return listened_.contains(event); }

void PageQueue::add(std::string_view group, std::string_view item, PageHold hold) {
  if (stalled_) {
    ++dropped_;
    return;
  }
  const std::size_t bytes = group.size() + item.size();
  // The limit counts the batch's text so far and the entry as if it opened a group.
  if (waiting_.empty() || waiting_.back().array.size() + 1 + bytes > batch_limit_) {
    // After a full batch more is likely to come: its room is made once, brackets included.
    const bool after_full = !waiting_.empty();
    std::string& array = waiting_.emplace_back().array;
    if (after_full) array.reserve(batch_limit_ + 3);
    array += '[';
  }
  Forming& batch = waiting_.back();
  if (batch.entries > 0 && batch.open_group == group) {
    batch.array += ',';
  } else {
    if (batch.entries > 0) batch.array += "],";
    batch.array += group;
    batch.open_group = group;
  }
  batch.array += item;
  ++batch.entries;
  batch.bytes += bytes;
  const bool same_hold = !batch.holds.empty() && !batch.holds.back().owner_before(hold) &&
                         !hold.owner_before(batch.holds.back());
  if (hold && !same_hold) batch.holds.push_back(std::move(hold));
  ++waiting_entries_;
  waiting_bytes_ += bytes;
}

std::optional<PageQueue::Batch> PageQueue::start_batch() {
  if (running_since_ || gathering_ || waiting_.empty()) return std::nullopt;
  serial_ = ++last_batch_serial;
  Forming& next = waiting_.front();
  next.array += "]]";
  Batch batch{serial_, std::move(next.array)};
  running_ = std::move(next.holds);
  running_entries_ = next.entries;
  waiting_entries_ -= next.entries;
  waiting_bytes_ -= next.bytes;
  waiting_.pop_front();
  running_since_ = Clock::now();
  return batch;
}

std::optional<std::size_t> PageQueue::end_batch(std::uint64_t serial) {
  if (serial != serial_ || !running_since_) return std::nullopt;
  running_since_.reset();
  running_.clear();
  running_entries_ = 0;
  if (!std::exchange(stalled_, false)) return std::nullopt;
  return std::exchange(dropped_, 0);
}

void PageQueue::clear_waiting() {
  waiting_.clear();
  waiting_entries_ = 0;
  waiting_bytes_ = 0;
}

void PageQueue::give_up() {
  dropped_ = waiting_entries_ + running_entries_;
  clear_waiting();
  running_.clear();
  running_entries_ = 0;
  stalled_ = true;
}

void PageQueue::reset() {
  clear_waiting();
  gathering_ = false;
  running_.clear();
  running_entries_ = 0;
  running_since_.reset();
  serial_ = 0;  // a late end of the old document's batch matches nothing
  stalled_ = false;
  dropped_ = 0;
  listened_.clear();
  listened_serial_ = 0;
}

}  // namespace ruvovi
