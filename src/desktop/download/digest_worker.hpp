#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "desktop/download/sha256_stream.hpp"

namespace ruvovi::download {

// Digests a body on a thread of its own, beside the network and the disk. Bytes
// are handed over in blocks; a few blocks at most wait, so memory stays bounded.
class DigestWorker {
 public:
  DigestWorker();
  ~DigestWorker();
  DigestWorker(const DigestWorker&) = delete;
  DigestWorker& operator=(const DigestWorker&) = delete;

  void update(std::string_view bytes);
  // The digest of everything handed over; the worker is spent afterwards.
  Sha256Digest finish();

 private:
  void hand_over();
  void run();

  Sha256Stream stream_;
  std::string block_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;
  bool closed_ = false;
  std::thread thread_;
};

}  // namespace ruvovi::download
