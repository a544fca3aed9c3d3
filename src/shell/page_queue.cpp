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

PageQueue::Join PageQueue::join_of(const Forming& batch, const PageEntry& entry) {
  if (batch.entries == 0 || batch.open_group != entry.group) return Join::kOpensGroup;
  const std::string_view tail = entry.tail();
  if (!batch.shared_tail.empty())
    return tail == batch.shared_tail ? Join::kJoinsShared : Join::kOpensGroup;
  return !tail.empty() && tail == batch.last_tail() ? Join::kOpensShared : Join::kJoinsGroup;
}

// What write() adds to the batch's text.
std::size_t PageQueue::written_size(const Forming& batch, Join join, const PageEntry& entry) {
  const std::size_t head = entry.head().size() + 1;
  switch (join) {
    case Join::kJoinsGroup:
      return 1 + entry.item.size();
    case Join::kJoinsShared:
      return 1 + head;
    case Join::kOpensShared:
      return 2 + entry.group.size() + entry.tail().size() + 2 + head;
    case Join::kOpensGroup:
      break;
  }
  return (batch.entries > 0 ? 2 : 0) + entry.group.size() + entry.item.size();
}

void PageQueue::write(Forming& batch, Join join, const PageEntry& entry) {
  std::string& array = batch.array;
  const std::string_view tail = entry.tail();
  switch (join) {
    case Join::kJoinsGroup:
      array += ',';
      array += entry.item;
      batch.last_tail_size = tail.size();
      break;
    case Join::kJoinsShared:
      array += ',';
      array += entry.head();
      array += '}';
      break;
    case Join::kOpensShared:
      array += "],[";
      array += static_cast<char>(entry.group[1] + 4);
      array += std::string_view(entry.group).substr(2);
      array += '{';
      array += tail.substr(1);
      array += "},";
      array += entry.head();
      array += '}';
      batch.shared_tail = tail;
      break;
    case Join::kOpensGroup:
      if (batch.entries > 0) array += "],";
      array += entry.group;
      array += entry.item;
      batch.open_group = entry.group;
      batch.shared_tail.clear();
      batch.last_tail_size = tail.size();
      break;
  }
}

void PageQueue::add(const PageEntry& entry, PageHold hold) {
  if (stalled_) {
    ++dropped_;
    return;
  }
  Join join = waiting_.empty() ? Join::kOpensGroup : join_of(waiting_.back(), entry);
  // The batch's whole text, its closing brackets too, stays within the limit.
  if (waiting_.empty() ||
      waiting_.back().array.size() + written_size(waiting_.back(), join, entry) + 2 >
          batch_limit_) {
    // After a full batch more is likely to come: its room is made once.
    const bool after_full = !waiting_.empty();
    std::string& array = waiting_.emplace_back().array;
    if (after_full) array.reserve(batch_limit_);
    array += '[';
    join = Join::kOpensGroup;
  }
  Forming& batch = waiting_.back();
  write(batch, join, entry);
  const std::size_t bytes = entry.group.size() + entry.item.size();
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
