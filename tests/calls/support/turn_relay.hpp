#pragma once
// A TURN server (coturn) and packet filters (nftables) inside the test's network namespace.
#include <memory>
#include <string>

#include "platform/child_process.hpp"

namespace ruvovi::testing {

inline constexpr const char* kTurnAddress = "10.231.0.1";
inline constexpr int kTurnPort = 3478;
// Relay ports, below the namespace's ephemeral ports, which the peers' own sockets take.
inline constexpr int kRelayPortMin = 20000;
inline constexpr int kRelayPortMax = 20199;

struct TurnAccount {
  std::string username;
  std::string credential;
};

class TurnServer {
 public:
  // With a static secret the server takes time-limited accounts (TURN REST API); else the one
  // long-term account. Waits until the server listens.
  TurnServer(const TurnAccount& account, const std::string& static_secret = "");
  ~TurnServer();

  // "turn:10.231.0.1:3478?transport=udp"
  static std::string url();

 private:
  std::string config_path_;
  std::unique_ptr<ChildProcess> child_;
};

// An account for the TURN REST API: "expiry:name", the base64 HMAC-SHA1 of it under `secret`.
// The name is the first of "<name>-0", "<name>-1", ... whose credential holds "/" and "+".
TurnAccount time_limited_account(const std::string& name, const std::string& secret);

// From now on UDP and TCP pass only to and from the TURN server's port and from its relay
// ports: the peers reach each other only relay to relay (a host candidate sending straight
// to the other side's relayed address is dropped).
void allow_only_turn_traffic();

// Whether the namespace's ephemeral ports leave the relay ports alone.
bool relay_ports_outside_ephemeral_range();

}  // namespace ruvovi::testing
