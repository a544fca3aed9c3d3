#include "engine/pending_requests.hpp"

#include <vector>

namespace ruvovi::engine {

ReplySlot::~ReplySlot() {
  if (channel_) channel_->set(fail("Connessione agli agenti interrotta"));
}

ReplySlot& ReplySlot::operator=(ReplySlot&& other) noexcept {
  if (this != &other) {
    ReplySlot dropped(std::move(*this));
    channel_ = std::move(other.channel_);
    on_answer_ = std::move(other.on_answer_);
  }
  return *this;
}

void ReplySlot::deliver(EngineOutcome outcome) {
  auto channel = std::exchange(channel_, nullptr);
  if (!channel) return;
  if (outcome && on_answer_) on_answer_();
  channel->set(std::move(outcome));
}

void PendingRequests::insert(const std::string& id, ReplySlot slot) {
  std::lock_guard lock(mutex_);
  slots_.insert_or_assign(id, std::move(slot));
}

void PendingRequests::complete(const std::string& id, EngineOutcome outcome) {
  if (auto slot = take(id)) slot->deliver(std::move(outcome));
}

std::optional<ReplySlot> PendingRequests::take(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto found = slots_.find(id);
  if (found == slots_.end()) return std::nullopt;
  ReplySlot slot = std::move(found->second);
  slots_.erase(found);
  return slot;
}

void PendingRequests::fail_all(const std::string& text) {
  std::map<std::string, ReplySlot> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(slots_);
  }
  for (auto& [id, slot] : taken) slot.deliver(fail(text));
}

std::size_t PendingRequests::size() const {
  std::lock_guard lock(mutex_);
  return slots_.size();
}

}  // namespace ruvovi::engine
