/*
 * Runs coturn and loads nftables rules inside the test's network namespace, and makes the accounts
 * that coturn checks. The server gets its settings from a file written just before the start, and
 * construction returns once its UDP port shows up in /proc/net/udp. Starting the server and
 * loading the filter both check the namespace first, so neither touches the machine's own network.
 */
#include "support/turn_relay.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/eventually.hpp"
#include "support/network_namespace.hpp"

namespace ruvovi::testing {
namespace {

std::string runtime_dir() { return Environment::process().get("XDG_RUNTIME_DIR").value_or("/tmp"); }

// Called before anything else by the code that changes the network: the filter below would
// otherwise cut off the host's own UDP and TCP.
void require_namespace() {
  if (!in_test_network_namespace())
    throw std::runtime_error("not inside the test's network namespace");
}

// "0100E70A:0D96": how /proc/net/udp writes 10.231.0.1:3478.
std::string proc_net_address() {
  unsigned a, b, c, d;
  std::sscanf(kTurnAddress, "%u.%u.%u.%u", &a, &b, &c, &d);
  char text[16];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X:%04X", d, c, b, a, kTurnPort);
  return text;
}

bool turn_port_bound() {
  std::ifstream udp("/proc/net/udp");
  std::stringstream all;
  all << udp.rdbuf();
  // The spaces tie the match to a whole column of the table.
  return all.str().find(" " + proc_net_address() + " ") != std::string::npos;
}

// Waits for the program to end and throws when it can't start or exits with a failure, so the
// caller may rely on its effect.
void run(const std::string& program, std::vector<std::string> args) {
  SpawnOptions options;
  options.program = program;
  options.args = std::move(args);
  options.environment = Environment::process();
  options.stderr_mode = StdioInherit{};
  auto child = spawn_child(options);
  if (!child) throw std::runtime_error(child.error());
  if (!(*child)->wait().success()) throw std::runtime_error(program + " failed");
}

// The temporary stream is closed at the end of its statement, so the text is on file before the
// mode changes. The mode keeps other users from reading the credentials.
void write_private_file(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
  ::chmod(path.c_str(), 0600);
}

}  // namespace

TurnServer::TurnServer(const TurnAccount& account, const std::string& static_secret) {
  require_namespace();
  config_path_ = runtime_dir() + "/turnserver.conf";
  std::ostringstream config;
  config << "listening-ip=" << kTurnAddress << "\nlistening-port=" << kTurnPort
         << "\nrelay-ip=" << kTurnAddress << "\nmin-port=" << kRelayPortMin
         << "\nmax-port=" << kRelayPortMax
         << "\nrealm=ruvovi.test\nfingerprint\nno-cli\nno-tls\nno-dtls\nno-multicast-peers\n"
            "no-stdout-log\nlog-file=/dev/null\nsimple-log\npidfile="
         << runtime_dir() << "/turnserver.pid\n";
  // The two modes exclude each other: given a secret, the server checks the HMAC in each
  // credential and `account` goes unused.
  if (static_secret.empty()) {
    config << "lt-cred-mech\nuser=" << account.username << ":" << account.credential << "\n";
  } else {
    config << "use-auth-secret\nstatic-auth-secret=" << static_secret << "\n";
  }
  write_private_file(config_path_, config.str());
  SpawnOptions options;
  options.program = "/usr/bin/turnserver";
  options.args = {"-c", config_path_};
  options.environment = Environment::process();
  options.group = ProcessGroup::OwnGroup;
  auto child = spawn_child(options);
  if (!child) throw std::runtime_error(child.error());
  child_ = std::move(*child);
  // A started process is not yet a listening one. Without this wait a peer's first allocation
  // could reach a closed port.
  if (!eventually(turn_port_bound, std::chrono::seconds(30)))
    throw std::runtime_error("turnserver did not start");
}

TurnServer::~TurnServer() {
  child_->kill();
  child_->wait();
  std::remove(config_path_.c_str());
}

std::string TurnServer::url() {
  return "turn:" + std::string(kTurnAddress) + ":" + std::to_string(kTurnPort) + "?transport=udp";
}

TurnAccount time_limited_account(const std::string& name, const std::string& secret) {
  // Unix seconds one hour from now. The server reads this number from the front of the username
  // and refuses the account once it has passed.
  const auto expiry =
      std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::system_clock::now().time_since_epoch() + std::chrono::hours(1))
          .count();
  // Each n changes the username and with it the HMAC, until the base64 text holds both "/" and
  // "+", the characters that break when a credential is wrongly escaped. That takes about nine
  // tries on average.
  for (int n = 0;; ++n) {
    const std::string username = std::to_string(expiry) + ":" + name + "-" + std::to_string(n);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()),
         reinterpret_cast<const unsigned char*>(username.data()), username.size(), digest, &length);
    // A SHA-1 digest has 20 bytes, which encode to 28 characters ending in one "=", so 64 leaves
    // ample room.
    unsigned char encoded[64];
    const int written = EVP_EncodeBlock(encoded, digest, static_cast<int>(length));
    std::string credential(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(written));
    if (credential.find('/') != std::string::npos && credential.find('+') != std::string::npos &&
        credential.find('=') != std::string::npos) {
      return {username, credential};
    }
  }
}

void allow_only_turn_traffic() {
  require_namespace();
  const std::string relay = std::to_string(kRelayPortMin) + "-" + std::to_string(kRelayPortMax);
  const std::string turn = std::to_string(kTurnPort);
  const std::string path = runtime_dir() + "/turn-only.nft";
  // The first rule that accepts or drops ends the chain, so the drop must stay last. A packet from
  // port 40000 to relay port 20005 matches no accept and is dropped; one from relay port 20006 to
  // 20005 passes by its source port. The accepts name UDP alone, and the accept policy leaves
  // other protocols such as ICMP untouched.
  write_private_file(path,
                     "table inet ruvovi_turn_only {\n"
                     "  chain output {\n"
                     "    type filter hook output priority 0; policy accept;\n"
                     "    udp sport " +
                         turn +
                         " accept\n"
                         "    udp dport " +
                         turn +
                         " accept\n"
                         "    udp sport " +
                         relay +
                         " accept\n"
                         "    meta l4proto { udp, tcp } drop\n"
                         "  }\n"
                         "}\n");
  run("/usr/sbin/nft", {"-f", path});
}

// True when the two ranges don't overlap: with 32768 to 60999 the relay ports end below, at 20199.
// If the file can't be read, low stays 0 and the answer is false.
bool relay_ports_outside_ephemeral_range() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 0, high = 0;
  range >> low >> high;
  return low > 0 && (kRelayPortMax < low || kRelayPortMin > high);
}

}  // namespace ruvovi::testing
