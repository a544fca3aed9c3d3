#pragma once
// A small HTTP server on 127.0.0.1 for the end-to-end tests: pages of another
// origin, and an image it holds back until the test lets it go.
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ruvovi::testing {

class LoopbackHttpServer {
 public:
  // `pages` maps a path ("/frame.html") to its HTML.
  explicit LoopbackHttpServer(std::map<std::string, std::string> pages);
  ~LoopbackHttpServer();

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // "/hold.gif" is answered only after this.
  void release_hold();
  bool wait_for_request(const std::string& path, int timeout_ms);

 private:
  void serve(int fd);

  std::map<std::string, std::string> pages_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  std::multiset<std::string> requested_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace ruvovi::testing
