#include "loopback_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace ruvovi::testing {
namespace {

// Binds a new socket to 127.0.0.1:0 and returns it with its port.
std::pair<int, int> bind_loopback() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("cannot bind the loopback address");
  }
  return {fd, ntohs(address.sin_port)};
}

}  // namespace

LoopbackListener::LoopbackListener(std::function<void(int fd)> serve) : serve_(std::move(serve)) {
  std::tie(listener_, port_) = bind_loopback();
  if (listen(listener_, 64) != 0) throw std::runtime_error("cannot listen on the loopback address");
  acceptor_ = std::thread([this] {
    while (!stopping_) {
      pollfd entry{listener_, POLLIN, 0};
      if (poll(&entry, 1, 50) <= 0) continue;
      int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      threads_.emplace_back([this, fd] { serve_(fd); });
    }
  });
}

LoopbackListener::~LoopbackListener() {
  stopping_ = true;
  acceptor_.join();
  for (auto& thread : threads_) thread.join();
  close(listener_);
}

int closed_loopback_port() {
  auto [fd, port] = bind_loopback();
  close(fd);
  return port;
}

}  // namespace ruvovi::testing
