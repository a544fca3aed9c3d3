#include "desktop/download/digest_worker.hpp"

#include <utility>

namespace ruvovi::download {
namespace {

constexpr std::size_t kBlockBytes = 1 << 20;
constexpr std::size_t kMostWaitingBlocks = 4;

}  // namespace

DigestWorker::DigestWorker() : thread_([this] { run(); }) { block_.reserve(kBlockBytes); }

DigestWorker::~DigestWorker() {
  if (thread_.joinable()) finish();
}

void DigestWorker::update(std::string_view bytes) {
  while (!bytes.empty()) {
    const auto taken = bytes.substr(0, kBlockBytes - block_.size());
    block_.append(taken);
    bytes.remove_prefix(taken.size());
    if (block_.size() == kBlockBytes) hand_over();
  }
}

void DigestWorker::hand_over() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < kMostWaitingBlocks; });
  queue_.push_back(std::exchange(block_, {}));
  changed_.notify_all();
  lock.unlock();
  block_.reserve(kBlockBytes);
}

Sha256Digest DigestWorker::finish() {
  if (!block_.empty()) hand_over();
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
  }
  thread_.join();
  return stream_.finish();
}

void DigestWorker::run() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return;
    std::string block = std::move(queue_.front());
    queue_.pop_front();
    changed_.notify_all();
    lock.unlock();
    stream_.update(block);
    lock.lock();
  }
}

}  // namespace ruvovi::download
