#pragma once
// A STUN server inside the test's network namespace that answers binding requests as one behind
// a NAT would: the mapped port is the request's port plus `port_shift`, so each server's
// reflexive candidates can be told apart. A silent one reads requests and answers none.
#include <atomic>
#include <string>
#include <thread>

namespace ruvovi::testing {

inline constexpr const char* kStunAddress = "10.231.0.2";

class StunResponder {
 public:
  enum class Mode { Answers, Silent };
  StunResponder(Mode mode, int port_shift);
  ~StunResponder();
  StunResponder(const StunResponder&) = delete;
  StunResponder& operator=(const StunResponder&) = delete;

  int port() const { return port_; }
  // "stun:10.231.0.2:<port>", with another scheme when given.
  std::string url(const std::string& scheme = "stun") const;
  int requests() const { return requests_; }
  int port_shift() const { return port_shift_; }

 private:
  void serve();

  Mode mode_;
  int port_shift_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<int> requests_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A port of the STUN address that nothing listens on: requests to it are refused.
int closed_stun_port();

}  // namespace ruvovi::testing
