#pragma once
// An independent WebRTC peer that call tests talk to: a Node script speaking JSON lines, either
// @roamhq/wrtc or chromium driven through playwright.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/json.hpp"
#include "platform/child_process.hpp"

namespace ruvovi::testing {

// The scripts TestPeer runs.
extern const char* const kWrtcPeerScript;
extern const char* const kChromiumPeerScript;

class TestPeer {
 public:
  // Starts the peer and waits for it to say it is ready.
  explicit TestPeer(const char* script = kWrtcPeerScript);
  ~TestPeer();

  void send(const Json& command);
  // The first event not taken yet that matches, waiting up to `limit`; none at once when the
  // peer's output has ended (it exited or crashed).
  std::optional<Json> wait_for(const std::function<bool(const Json&)>& match,
                               std::chrono::milliseconds limit = std::chrono::seconds(20));
  std::optional<Json> wait_event(const std::string& event,
                                 std::chrono::milliseconds limit = std::chrono::seconds(20));
  // Sends the peer's process a signal: SIGKILL to make it vanish, SIGSTOP and SIGCONT to freeze
  // it for a while.
  void signal(int number);
  pid_t pid() const;

 private:
  void read_lines();

  std::unique_ptr<ChildProcess> child_;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Json> events_;
  bool closing_ = false;  // the test ends the peer itself
  bool ended_ = false;    // no more output will come
};

}  // namespace ruvovi::testing
