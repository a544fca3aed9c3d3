#pragma once
// An HTTPS server on 127.0.0.1 with scripted answers by path (status, headers, a
// body in memory or from a file, sent whole or slowly) and a log of the requests.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "loopback_listener.hpp"
#include "test_authority.hpp"

namespace ruvovi::testing {

struct ScriptedAnswer {
  int status = 200;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  std::optional<std::filesystem::path> body_file;  // streamed in place of `body`
  // Sent in pieces of `chunk_bytes` with `chunk_delay` before each; 0: at once.
  std::size_t chunk_bytes = 0;
  std::chrono::milliseconds chunk_delay{0};
  // The body waits until this many requests for the path have arrived.
  std::size_t held_until_requests = 0;
  // The server vanishes this many bytes before the end of `body`: the connection is
  // closed with no TLS close, the rest of the announced length never sent.
  std::optional<std::size_t> unsent_bytes;
};

struct SeenRequest {
  std::string method;
  std::string target;
  std::string head;  // the request line and headers
};

class LoopbackHttpsServer {
 public:
  LoopbackHttpsServer();

  std::string base_url() const { return "https://127.0.0.1:" + std::to_string(listener_->port()); }
  const std::filesystem::path& ca_file() const { return authority_.ca_file(); }

  // Paths without an answer get 404.
  void answer(const std::string& path, ScriptedAnswer answer);
  std::vector<SeenRequest> requests() const;
  // Requests for `path` seen so far.
  std::size_t count(const std::string& path) const;

 private:
  void serve(int fd);
  std::size_t count_locked(const std::string& path) const;  // mutex_ held
  // Until `wanted` requests for `path` arrived or the server stops.
  void wait_for_requests(const std::string& path, std::size_t wanted);

  TestAuthority authority_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<std::string, ScriptedAnswer> answers_;
  std::vector<SeenRequest> seen_;
  std::unique_ptr<LoopbackListener> listener_;  // last: stopped before the rest goes
};

}  // namespace ruvovi::testing
