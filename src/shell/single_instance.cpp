#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/json.hpp"
#include "core/outside_json.hpp"
#include "core/text.hpp"
#include "platform/os_error.hpp"

namespace ruvovi {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kHandOverTime = std::chrono::milliseconds(kHandOverMilliseconds);

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string text = path.string();
  if (text.size() >= sizeof address.sun_path)
    return fail("the instance socket path is too long: " + text);
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

Result<UniqueFd> listen_at(const sockaddr_un& address) {
  UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return fail(os_error_text(errno));
  unlink(address.sun_path);  // a socket left by an instance that ended without cleaning up
  if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd.get(), 8) != 0) {
    return fail(os_error_text(errno));
  }
  return fd;
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  while (true) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd entry{fd, events, 0};
    int rc = poll(&entry, 1, static_cast<int>(left));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

bool write_all(int fd, std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    if (!wait_ready(fd, POLLOUT, deadline)) return false;
    ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// The message; arguments too long for it are left out (the running instance only
// needs to know that a launch happened).
Result<std::string> hand_over_text(const SecondLaunch& launch) {
  Json message{{"args", Json::array()}, {"cwd", to_valid_utf8(launch.cwd)}};
  for (const auto& arg : launch.args) message["args"].push_back(to_valid_utf8(arg));
  std::string text = message.dump();
  if (text.size() <= kHandOverLimit) return text;
  message["args"] = Json::array();
  text = message.dump();
  if (text.size() > kHandOverLimit) return fail("the working folder is too long to hand over");
  return text;
}

Result<void> hand_over(const sockaddr_un& address, const SecondLaunch& launch) {
  RUVOVI_TRY(text, hand_over_text(launch));

  // The first instance may hold the lock but not listen yet: retry for a moment.
  auto deadline = Clock::now() + kHandOverTime;
  while (true) {
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fail(os_error_text(errno));
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      if (!write_all(fd.get(), text, deadline))
        return fail("the running instance did not take the hand-over");
      shutdown(fd.get(), SHUT_WR);
      char ack = 0;
      if (!wait_ready(fd.get(), POLLIN, deadline) || recv(fd.get(), &ack, 1, 0) != 1) {
        return fail("the running instance did not acknowledge the hand-over");
      }
      return {};
    }
    if (Clock::now() >= deadline)
      return fail("cannot reach the running instance: " + os_error_text(errno));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::optional<SecondLaunch> parse_hand_over(const std::string& text) {
  auto parsed = parse_outside_json(text);
  if (!parsed) return std::nullopt;
  Json& message = *parsed;
  if (!message.is_object() || !message["cwd"].is_string() || !message["args"].is_array())
    return std::nullopt;
  SecondLaunch launch;
  launch.cwd = message["cwd"].get<std::string>();
  for (const auto& arg : message["args"]) {
    if (!arg.is_string()) return std::nullopt;
    launch.args.push_back(arg.get<std::string>());
  }
  return launch;
}

}  // namespace

SecondLaunch this_launch() {
  SecondLaunch launch;
  std::string cmdline;
  if (FILE* file = std::fopen("/proc/self/cmdline", "rb")) {
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) cmdline.append(buffer, got);
    std::fclose(file);
  }
  std::size_t start = cmdline.find('\0');  // skips the program itself
  while (start != std::string::npos && start + 1 < cmdline.size()) {
    std::size_t end = cmdline.find('\0', start + 1);
    launch.args.push_back(cmdline.substr(start + 1, end - start - 1));
    start = end;
  }
  std::error_code error;
  launch.cwd = std::filesystem::current_path(error).string();
  return launch;
}

UniqueFd InstanceListener::accept_connection() const {
  return UniqueFd(accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
}

Result<std::variant<InstanceListener, HandedOver>> claim_single_instance(
    const std::filesystem::path& folder, const SecondLaunch& launch) {
  RUVOVI_TRY(address, socket_address(folder / "instance.sock"));
  const auto lock_path = folder / "instance.lock";
  UniqueFd lock(open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return fail(os_error_text(errno));
  if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) return fail(os_error_text(errno));
    if (auto handed = hand_over(address, launch); !handed) return fail(handed.error());
    return HandedOver{};
  }
  RUVOVI_TRY(socket, listen_at(address));
  return InstanceListener(std::move(lock), std::move(socket));
}

PendingHandOver::PendingHandOver(UniqueFd connection) : connection_(std::move(connection)) {
  ucred peer{};
  socklen_t size = sizeof peer;
  same_user_ = getsockopt(connection_.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
               peer.uid == getuid();
}

std::optional<Result<SecondLaunch>> PendingHandOver::read_waiting() {
  if (!same_user_) return fail("the hand-over comes from another user");
  char buffer[4096];
  while (true) {
    ssize_t got = recv(connection_.get(), buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return std::nullopt;
    if (got < 0) return fail(os_error_text(errno));
    if (got == 0) break;
    text_.append(buffer, static_cast<std::size_t>(got));
    if (text_.size() > kHandOverLimit) return fail("the hand-over is too large");
  }
  auto launch = parse_hand_over(text_);
  if (!launch) return fail("the hand-over is malformed");
  (void)send(connection_.get(), "1", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
  return std::move(*launch);
}

}  // namespace ruvovi
