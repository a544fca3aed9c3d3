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

void PageQueue::add(std::string call, PageHold hold) {
  if (stalled_) {
    ++dropped_;
    return;
  }
  waiting_bytes_ += call.size();
  waiting_.push_back({std::move(call), std::move(hold)});
}

std::optional<PageQueue::Batch> PageQueue::start_batch(std::size_t limit) {
  if (running_since_ || gathering_ || waiting_.empty()) return std::nullopt;
  serial_ = ++last_batch_serial;
  // Sized first: a batch is large, and growing it would copy it several times.
  std::size_t count = 0;
  std::size_t bytes = 0;  // of the entries and the commas between them
  for (const Entry& entry : waiting_) {
    const std::size_t more = (count == 0 ? 0 : 1) + entry.call.size();
    if (count > 0 && bytes + more > limit) break;
    bytes += more;
    ++count;
  }
  Batch batch{serial_, {}};
  batch.array.reserve(bytes + 2);
  batch.array += '[';
  for (std::size_t i = 0; i < count; ++i) {
    Entry& next = waiting_.front();
    if (i > 0) batch.array += ',';
    batch.array += next.call;
    waiting_bytes_ -= next.call.size();
    running_.push_back(std::move(next.hold));
    waiting_.pop_front();
  }
  batch.array += ']';
  running_since_ = Clock::now();
  return batch;
}

std::optional<std::size_t> PageQueue::end_batch(std::uint64_t serial) {
  if (serial != serial_ || !running_since_) return std::nullopt;
  running_since_.reset();
  running_.clear();
  if (!std::exchange(stalled_, false)) return std::nullopt;
  return std::exchange(dropped_, 0);
}

void PageQueue::give_up() {
  dropped_ = waiting_.size() + running_.size();
  waiting_.clear();
  waiting_bytes_ = 0;
  running_.clear();
  stalled_ = true;
}

void PageQueue::reset() {
  waiting_.clear();
  waiting_bytes_ = 0;
  gathering_ = false;
  running_.clear();
  running_since_.reset();
  serial_ = 0;  // a late end of the old document's batch matches nothing
  stalled_ = false;
  dropped_ = 0;
  listened_.clear();
  listened_serial_ = 0;
}

}  // namespace ruvovi
