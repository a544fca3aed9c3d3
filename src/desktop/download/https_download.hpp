#pragma once
// The one HTTPS client of the application (libcurl): a new handle per call, GET with
// at most one added header, an overall deadline, the body into memory or a file
// under a byte cap, digested with SHA-256 as it arrives.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "desktop/download/sha256_stream.hpp"

namespace ruvovi::download {

enum class Redirects { Refuse, Follow };
enum class Proxy { None, FromEnvironment };

struct DownloadRequest {
  std::string url;
  std::optional<std::string> header;   // "Name: value"
  std::chrono::milliseconds deadline;  // the whole exchange, body included
  // The most body bytes accepted; one more is read, so an over-long body is told apart.
  std::uint64_t max_body_bytes;
  Redirects redirects = Redirects::Refuse;
  Proxy proxy = Proxy::None;
  // A certificate authority file in place of the system's trust roots (tests).
  std::optional<std::filesystem::path> trust_roots;
};

// A response that arrived. A status outside 200-299 has no body read.
struct DownloadResponse {
  long status = 0;
  std::uint64_t body_bytes = 0;  // at most max_body_bytes + 1
  Sha256Digest digest{};
  std::string body;  // only for download_to_memory

  bool success_status() const { return status >= 200 && status <= 299; }
  bool over_cap(const DownloadRequest& request) const {
    return body_bytes > request.max_body_bytes;
  }
};

// Fails only on transport and write failures, with curl's or the system's text.
Result<DownloadResponse> download_to_memory(const DownloadRequest& request);
// Writes the body to `fd`, which stays the caller's.
Result<DownloadResponse> download_to_file(const DownloadRequest& request, int fd);

// The text of a response status of 400 or more: "<url>: status code <code>".
std::string status_code_text(std::string_view url, long status);

}  // namespace ruvovi::download
