#include "calls/rtc/ice_consent.hpp"

#include <linux/sockios.h>
#include <nice/agent.h>
#include <stun/usages/ice.h>
#include <sys/ioctl.h>
#include <sys/time.h>

#include <atomic>
#include <cstring>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "calls/rtc/nice_components.hpp"

namespace ruvovi::rtc {
namespace {

using Clock = std::chrono::steady_clock;

using Component = NiceComponent;

// A binding request as ICE checks send them, on the component's selected pair.
void send_check(NiceAgent* agent, Component c, const RemoteCredentials& remote) {
  gchar* local_ufrag = nullptr;
  gchar* local_pwd = nullptr;
  if (!nice_agent_get_local_credentials(agent, c.stream, &local_ufrag, &local_pwd)) return;
  const std::string username = remote.ufrag + ":" + local_ufrag;
  g_free(local_ufrag);
  g_free(local_pwd);
  gboolean controlling = FALSE;
  g_object_get(agent, "controlling-mode", &controlling, nullptr);
  // The priority a peer-reflexive candidate of this component would have.
  const std::uint32_t priority = (110u << 24) | (65535u << 8) | (256u - c.component);

  static const std::uint16_t no_attributes[] = {0};
  StunAgent stun;
  stun_agent_init(&stun, no_attributes, STUN_COMPATIBILITY_RFC5389,
                  static_cast<StunAgentUsageFlags>(STUN_AGENT_USAGE_SHORT_TERM_CREDENTIALS |
                                                   STUN_AGENT_USAGE_USE_FINGERPRINT));
  StunMessage message;
  std::uint8_t buffer[STUN_MAX_MESSAGE_SIZE];
  const std::size_t size = stun_usage_ice_conncheck_create(
      &stun, &message, buffer, sizeof buffer,
      reinterpret_cast<const std::uint8_t*>(username.data()), username.size(),
      reinterpret_cast<const std::uint8_t*>(remote.pwd.data()), remote.pwd.size(), false,
      controlling, priority, g_random_int() | (std::uint64_t{g_random_int()} << 32), nullptr,
      STUN_USAGE_ICE_COMPATIBILITY_RFC5245);
  if (size > 0) {
    nice_agent_send(agent, c.stream, c.component, static_cast<guint>(size),
                    reinterpret_cast<const gchar*>(buffer));
  }
}

// When the socket last handed its reader (libnice, on a thread of its own) a packet, as the
// kernel stamps it; the first call switches stamping on.
std::optional<std::int64_t> last_read_stamp(GSocket* socket) {
  timeval stamp{};
  if (::ioctl(g_socket_get_fd(socket), SIOCGSTAMP, &stamp) != 0) return std::nullopt;
  return std::int64_t{stamp.tv_sec} * 1000000 + stamp.tv_usec;
}

struct Heard {
  bool watching = false;  // a selected pair could be listened to
  bool anything = false;  // and something arrived on one since the last look
};

}  // namespace

struct IceConsent::Checks {
  ConsentLimits limits;
  std::function<RemoteCredentials()> remote;
  std::function<void(PeerConnectionState)> report;
  std::vector<Component> components;
  NiceAgent* agent = nullptr;
  GMainContext* context = nullptr;
  std::atomic<bool> stopped{false};
  // The rest is touched on the agent's thread only.
  std::map<GSocket*, std::int64_t> stamps;  // by selected socket, each holding a reference
  Clock::time_point last_arrival = Clock::now();
  bool silent = false;

  ~Checks() {
    forget_sockets();
    if (context) g_main_context_unref(context);
    if (agent) g_object_unref(agent);
  }

  void forget_sockets() {
    for (auto& entry : stamps) g_object_unref(entry.first);
    stamps.clear();
  }

  // Looks at what the selected pairs received, following changes of pair, and sends a check on
  // each.
  Heard listen_and_check() {
    Heard heard;
    std::map<GSocket*, std::int64_t> now_stamps;
    const RemoteCredentials credentials = remote();
    for (Component c : components) {
      GSocket* socket = nice_agent_get_selected_socket(agent, c.stream, c.component);
      if (!socket) continue;  // none selected, or relayed
      if (now_stamps.contains(socket)) {
        g_object_unref(socket);
        continue;
      }
      const std::optional<std::int64_t> stamp = last_read_stamp(socket);
      if (!stamp) {
        g_object_unref(socket);
        continue;
      }
      heard.watching = true;
      if (auto it = stamps.find(socket); it != stamps.end() && it->second != stamp) {
        heard.anything = true;
      }
      now_stamps.emplace(socket, *stamp);
      if (!credentials.ufrag.empty()) send_check(agent, c, credentials);
    }
    forget_sockets();
    stamps = std::move(now_stamps);
    return heard;
  }

  // Whether to go on checking.
  bool tick() {
    if (stopped) return false;
    const Clock::time_point now = Clock::now();
    const Heard heard = listen_and_check();
    std::optional<PeerConnectionState> change;
    if (!heard.watching || heard.anything) {
      last_arrival = now;
      if (silent && heard.anything) {
        change = PeerConnectionState::Connected;
        silent = false;
      }
    } else if (now - last_arrival >= limits.failed) {
      change = PeerConnectionState::Failed;
    } else if (!silent && now - last_arrival >= limits.disconnected) {
      change = PeerConnectionState::Disconnected;
      silent = true;
    }
    if (change && !stopped) report(*change);
    return change != PeerConnectionState::Failed;
  }
};

IceConsent::IceConsent(GstElement* webrtc, ConsentLimits limits,
                       std::function<RemoteCredentials()> remote,
                       std::function<void(PeerConnectionState)> report)
    : checks_(std::make_shared<Checks>()) {
  checks_->limits = limits;
  checks_->remote = std::move(remote);
  checks_->report = std::move(report);
  // The ICE transports are made before connecting; a pair change within one is followed.
  checks_->components = receiving_components(webrtc);
  checks_->agent = nice_agent_of(webrtc);
  if (!checks_->agent) return;
  gpointer context = nullptr;  // not a reference
  g_object_get(checks_->agent, "main-context", &context, nullptr);
  if (!context) return;
  checks_->context = g_main_context_ref(static_cast<GMainContext*>(context));
  GSource* timer = g_timeout_source_new(static_cast<guint>(limits.check.count()));
  g_source_set_callback(
      timer,
      [](gpointer data) -> gboolean {
        return (*static_cast<std::shared_ptr<Checks>*>(data))->tick();
      },
      new std::shared_ptr<Checks>(checks_),
      [](gpointer data) { delete static_cast<std::shared_ptr<Checks>*>(data); });
  g_source_attach(timer, checks_->context);
  timer_ = timer;
}

IceConsent::~IceConsent() {
  checks_->stopped = true;
  if (timer_) {
    g_source_destroy(timer_);
    g_source_unref(timer_);
  }
}

}  // namespace ruvovi::rtc
