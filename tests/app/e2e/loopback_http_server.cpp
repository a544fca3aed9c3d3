/*
 * Serves a fixed set of pages over HTTP on the loopback address. One thread accepts connections
 * and gives each its own thread, which reads a request, records its path, answers and closes. The
 * path /hold.gif is answered only after `release_hold` or 30 seconds, so a test can keep a page
 * loading. One mutex guards the recorded paths and the release flag, and one condition variable
 * wakes both kinds of waiter.
 */
#include "loopback_http_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace ruvovi::testing {
namespace {

// A 1 × 1 transparent GIF.
const unsigned char kGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04,
                              0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                              0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};

// `send` may take only part of the data, hence the loop. MSG_NOSIGNAL turns a connection closed by
// the peer into an error instead of a SIGPIPE that would end the test program.
void send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

void respond(int fd, int status, const std::string& type, const std::string& body) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                     "\r\nContent-Type: " + type +
                     "\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  send_all(fd, head + body);
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(std::map<std::string, std::string> pages)
    : pages_(std::move(pages)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is left at 0, so the system picks a free one, and `getsockname` reads back which.
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("cannot listen on the loopback address");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      pollfd entry{listener_, POLLIN, 0};
      // The short timeout lets the loop notice `stopping_` even when no connection arrives.
      if (poll(&entry, 1, 100) <= 0) continue;
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      threads_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

// The order matters: releasing the hold spares a held thread its full wait, and joining the
// acceptor first means `threads_` no longer grows while it is walked. The listener is closed last
// because the acceptor uses it.
LoopbackHttpServer::~LoopbackHttpServer() {
  stopping_ = true;
  release_hold();
  acceptor_.join();
  for (auto& thread : threads_) thread.join();
  close(listener_);
}

// The flag stays set, so later requests for the held image are answered at once.
void LoopbackHttpServer::release_hold() {
  std::lock_guard lock(mutex_);
  released_ = true;
  changed_.notify_all();
}

// A request recorded before the call counts too and returns immediately.
bool LoopbackHttpServer::wait_for_request(const std::string& path, int timeout_ms) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                           [&] { return requested_.contains(path); });
}

void LoopbackHttpServer::serve(int fd) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos) {
    pollfd entry{fd, POLLIN, 0};
    // The 5 seconds apply to each wait for data, not to the whole request. After a timeout the
    // code goes on with what has arrived.
    if (poll(&entry, 1, 5000) <= 0) break;
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<std::size_t>(n));
  }
  auto first_space = request.find(' ');
  auto second_space = request.find(' ', first_space + 1);
  // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so six characters from 4 give "/a?x=1";
  // the query is part of the path looked up. An empty request gives an empty path and a 404.
  std::string path = first_space == std::string::npos
                         ? ""
                         : request.substr(first_space + 1, second_space - first_space - 1);
  {
    std::unique_lock lock(mutex_);
    // The path is recorded before the hold, so `wait_for_request` can return while the image is
    // still pending. The wait gives up the mutex meanwhile.
    requested_.insert(path);
    changed_.notify_all();
    if (path == "/hold.gif")
      changed_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; });
  }
  if (path == "/hold.gif") {
    respond(fd, 200, "image/gif", std::string(reinterpret_cast<const char*>(kGif), sizeof kGif));
  } else if (auto page = pages_.find(path); page != pages_.end()) {
    respond(fd, 200, "text/html; charset=utf-8", page->second);
  } else {
    respond(fd, 404, "text/plain", "not found");
  }
  close(fd);
}

}  // namespace ruvovi::testing
