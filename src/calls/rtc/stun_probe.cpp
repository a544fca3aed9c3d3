/*
 * Picks which of several STUN servers to use by sending each a binding request over UDP and
 * waiting for replies. choose_stun_server answers at once for zero or one server and otherwise
 * runs first_answering_stun_server on another thread. That function builds one Probe per server,
 * then loops over sending, polling and reading until decided settles on a server or the limit
 * passes. List order outranks speed while the limit lasts.
 */
#include "calls/rtc/stun_probe.hpp"

#include <netdb.h>
#include <poll.h>
#include <stun/stunagent.h>
#include <stun/usages/bind.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace ruvovi::rtc {
namespace {

using Clock = std::chrono::steady_clock;
// How long a server has to answer: short, since the offer waits for it.
constexpr auto kAnswerLimit = std::chrono::milliseconds(1500);
// A lost request is sent again this often while the limit lasts.
constexpr auto kResend = std::chrono::milliseconds(200);

// Only a Waiting probe sends, reads or is polled; Answered and Failed are final.
enum class Outcome { Waiting, Answered, Failed };

// One server: its own socket, connected so that the kernel's port-unreachable comes back as an
// error, and its own agent, which knows the transaction it sent.
struct Probe {
  int fd = -1;
  StunAgent agent{};
  StunMessage request{};
  std::uint8_t buffer[STUN_MAX_MESSAGE_SIZE]{};
  std::size_t size = 0;
  Outcome outcome = Outcome::Failed;

  // The outcome starts as Failed, so each early return leaves a probe that the loop passes over.
  explicit Probe(const StunServer& server) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(server.host.c_str(), server.port.c_str(), &hints, &found) != 0) return;
    // Non-blocking, because read_responses calls recv until nothing is left. Only the first
    // resolved address is tried.
    fd = socket(found->ai_family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const bool connected = fd >= 0 && connect(fd, found->ai_addr, found->ai_addrlen) == 0;
    freeaddrinfo(found);
    if (!connected) return;
    // The list ends with a zero and is static because the agent keeps a pointer to it.
    static const std::uint16_t known[] = {
        STUN_ATTRIBUTE_MAPPED_ADDRESS,   STUN_ATTRIBUTE_XOR_MAPPED_ADDRESS,
        STUN_ATTRIBUTE_ERROR_CODE,       STUN_ATTRIBUTE_UNKNOWN_ATTRIBUTES,
        STUN_ATTRIBUTE_ALTERNATE_SERVER, STUN_ATTRIBUTE_FINGERPRINT,
        STUN_ATTRIBUTE_SOFTWARE,         0};
    stun_agent_init(&agent, known, STUN_COMPATIBILITY_RFC5389, static_cast<StunAgentUsageFlags>(0));
    size = stun_usage_bind_create(&agent, &request, buffer, sizeof buffer);
    if (size > 0) outcome = Outcome::Waiting;
  }
  ~Probe() {
    if (fd >= 0) close(fd);
  }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  void send_request() {
    // Every resend uses the same bytes and so the same transaction id, which lets a reply to any
    // copy match. A full send buffer is no failure: the next round tries again.
    if (outcome == Outcome::Waiting && send(fd, buffer, size, 0) < 0 && errno != EAGAIN) {
      outcome = Outcome::Failed;
    }
  }

  void read_responses() {
    std::uint8_t reply[STUN_MAX_MESSAGE_SIZE];
    while (outcome == Outcome::Waiting) {
      const ssize_t got = recv(fd, reply, sizeof reply, 0);
      if (got < 0) {
        // These errors only mean that nothing can be read now, so the probe keeps waiting; others,
        // such as a refused connection, end it.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) outcome = Outcome::Failed;
        return;
      }
      StunMessage response;
      if (stun_agent_validate(&agent, &response, reply, static_cast<std::size_t>(got), nullptr,
                              nullptr) != STUN_VALIDATION_SUCCESS) {
        // A datagram that does not validate against the request is skipped, and the next one is
        // read.
        continue;
      }
      sockaddr_storage mapped{};
      socklen_t mapped_size = sizeof mapped;
      sockaddr_storage alternate{};
      socklen_t alternate_size = sizeof alternate;
      if (stun_usage_bind_process(&response, reinterpret_cast<sockaddr*>(&mapped), &mapped_size,
                                  reinterpret_cast<sockaddr*>(&alternate),
                                  &alternate_size) == STUN_USAGE_BIND_RETURN_SUCCESS) {
        outcome = Outcome::Answered;
      }
    }
  }
};

// The first server in order that answered, once no server before it can still answer.
std::optional<std::optional<std::size_t>> decided(
    const std::vector<std::unique_ptr<Probe>>& probes) {
  // An empty outer result means keep waiting, an empty inner one that all have failed. With the
  // first server failed and the second answered this gives 1; with the first still waiting it
  // gives no decision yet.
  for (std::size_t i = 0; i < probes.size(); ++i) {
    if (probes[i]->outcome == Outcome::Answered) return std::optional<std::size_t>(i);
    if (probes[i]->outcome == Outcome::Waiting) return std::nullopt;
  }
  return std::optional<std::size_t>();
}

}  // namespace

std::optional<std::size_t> first_answering_stun_server(const std::vector<StunServer>& servers,
                                                       std::chrono::milliseconds limit) {
  std::vector<std::unique_ptr<Probe>> probes;
  // Each constructor resolves its host name and may block, so the deadline is taken only after all
  // of them are done.
  for (const StunServer& server : servers) probes.push_back(std::make_unique<Probe>(server));
  const auto deadline = Clock::now() + limit;
  auto next_send = Clock::now();
  while (true) {
    if (auto choice = decided(probes)) return *choice;
    const auto now = Clock::now();
    if (now >= deadline) break;
    if (now >= next_send) {
      for (auto& probe : probes) probe->send_request();
      next_send = now + kResend;
    }
    std::vector<pollfd> waiting;
    for (auto& probe : probes) {
      if (probe->outcome == Outcome::Waiting) waiting.push_back({probe->fd, POLLIN, 0});
    }
    const auto wake = std::min(deadline, next_send);
    // Rounded up, so that a remainder below a millisecond does not become a zero timeout and a
    // busy loop. The floor of zero below matters because a negative timeout makes poll wait
    // without end.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
    poll(waiting.data(), waiting.size(), static_cast<int>(std::max<long long>(wait, 0)));
    for (auto& probe : probes) probe->read_responses();
  }
  // Time is up, so servers still waiting no longer hold back later ones: with the first silent and
  // the second answered, the result is 1.
  for (std::size_t i = 0; i < probes.size(); ++i) {
    if (probes[i]->outcome == Outcome::Answered) return i;
  }
  return std::nullopt;
}

std::shared_future<std::optional<std::string>> choose_stun_server(std::vector<StunServer> servers) {
  if (servers.size() < 2) {
    std::promise<std::optional<std::string>> known;
    known.set_value(servers.empty() ? std::nullopt
                                    : std::optional<std::string>(stun_server_uri(servers[0])));
    return known.get_future().share();
  }
  // The last copy of this future blocks on destruction until the thread has finished, because the
  // state comes from std::async.
  return std::async(std::launch::async,
                    [servers = std::move(servers)] {
                      const std::size_t chosen =
                          first_answering_stun_server(servers, kAnswerLimit).value_or(0);
                      return std::optional<std::string>(stun_server_uri(servers[chosen]));
                    })
      .share();
}

}  // namespace ruvovi::rtc
