#include "loopback_https_server.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

namespace ruvovi::testing {
namespace {

bool send_all(SSL* tls, std::string_view data) {
  while (!data.empty()) {
    const int sent = SSL_write(tls, data.data(), static_cast<int>(data.size()));
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::string head_of(const ScriptedAnswer& answer, std::uintmax_t length) {
  std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " Scripted\r\n";
  for (const auto& header : answer.headers) head += header + "\r\n";
  return head + "Content-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
}

// Sends the body in the answer's pieces; false once the client or the server is gone.
bool send_body(SSL* tls, const ScriptedAnswer& answer, const LoopbackListener& listener) {
  const std::size_t piece = answer.chunk_bytes ? answer.chunk_bytes : 256 * 1024;
  auto pace = [&] {
    if (answer.chunk_delay.count() > 0) std::this_thread::sleep_for(answer.chunk_delay);
    return !listener.stopping();
  };
  if (!answer.body_file) {
    const std::string_view body =
        std::string_view(answer.body)
            .substr(0, answer.body.size() -
                           std::min(answer.body.size(), answer.unsent_bytes.value_or(0)));
    for (std::size_t at = 0; at < body.size(); at += piece) {
      if (!pace() || !send_all(tls, body.substr(at, piece))) return false;
    }
    return !answer.unsent_bytes;
  }
  std::ifstream file(*answer.body_file, std::ios::binary);
  std::string buffer(piece, '\0');
  while (file.read(buffer.data(), static_cast<std::streamsize>(piece)) || file.gcount() > 0) {
    if (!pace() || !send_all(tls, std::string_view(buffer.data(), file.gcount()))) return false;
  }
  return true;
}

}  // namespace

LoopbackHttpsServer::LoopbackHttpsServer() {
  // A client that stops reading must not end the test process.
  signal(SIGPIPE, SIG_IGN);
  listener_ = std::make_unique<LoopbackListener>([this](int fd) { serve(fd); });
}

void LoopbackHttpsServer::answer(const std::string& path, ScriptedAnswer answer) {
  std::lock_guard lock(mutex_);
  answers_[path] = std::move(answer);
}

std::vector<SeenRequest> LoopbackHttpsServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::size_t LoopbackHttpsServer::count(const std::string& path) const {
  std::lock_guard lock(mutex_);
  return count_locked(path);
}

std::size_t LoopbackHttpsServer::count_locked(const std::string& path) const {
  return static_cast<std::size_t>(std::ranges::count(seen_, path, &SeenRequest::target));
}

void LoopbackHttpsServer::wait_for_requests(const std::string& path, std::size_t wanted) {
  std::unique_lock lock(mutex_);
  while (!listener_->stopping() && count_locked(path) < wanted) {
    arrived_.wait_for(lock, std::chrono::milliseconds(50));
  }
}

void LoopbackHttpsServer::serve(int fd) {
  SSL* tls = SSL_new(authority_.server_context());
  SSL_set_fd(tls, fd);
  std::string head;
  if (SSL_accept(tls) == 1) {
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const int got = SSL_read(tls, buffer, sizeof buffer);
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
    }
  }
  const auto space = head.find(' ');
  const auto second = head.find(' ', space + 1);
  if (space != std::string::npos && second != std::string::npos) {
    SeenRequest request{head.substr(0, space), head.substr(space + 1, second - space - 1),
                        head.substr(0, head.find("\r\n\r\n"))};
    std::optional<ScriptedAnswer> answer;
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(request);
      if (auto it = answers_.find(request.target); it != answers_.end()) answer = it->second;
    }
    arrived_.notify_all();
    if (answer) wait_for_requests(request.target, answer->held_until_requests);
    if (!answer) answer = ScriptedAnswer{.status = 404, .body = "not found"};
    const std::uintmax_t length =
        answer->body_file ? std::filesystem::file_size(*answer->body_file) : answer->body.size();
    if (send_all(tls, head_of(*answer, length)) && send_body(tls, *answer, *listener_)) {
      SSL_shutdown(tls);
    }
  }
  SSL_free(tls);
  close(fd);
}

}  // namespace ruvovi::testing
