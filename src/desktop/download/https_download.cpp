#include "desktop/download/https_download.hpp"

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <mutex>

#include "desktop/download/digest_worker.hpp"
#include "desktop/download/write_all.hpp"

namespace ruvovi::download {
namespace {

constexpr long kConnectLimitMs = 30'000;
// Followed redirects at most; older libcurl follows without end by default.
constexpr long kMaxRedirects = 10;

using BodyWriter = std::function<Result<void>(std::string_view)>;

struct CurlHandleFree {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListFree {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the write callback keeps while the body streams in.
struct Transfer {
  CURL* handle;
  std::uint64_t max_body_bytes;
  BodyWriter& write;
  DigestWorker digest;
  long status = 0;
  std::uint64_t received = 0;
  bool stopped = false;  // stopped on purpose: a status outside 200-299, or the cap
  std::optional<std::string> write_error;
};

// Counts the body against the cap itself: curl's own size limit applies only to a
// length the server announces.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) noexcept {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer.received == 0)
    curl_easy_getinfo(transfer.handle, CURLINFO_RESPONSE_CODE, &transfer.status);
  if (transfer.status < 200 || transfer.status > 299) {
    transfer.stopped = true;
    return 0;
  }
  const std::uint64_t room = transfer.max_body_bytes + 1 - transfer.received;
  const std::string_view chunk(data,
                               static_cast<std::size_t>(std::min<std::uint64_t>(length, room)));
  try {
    if (auto written = transfer.write(chunk); !written) {
      transfer.write_error = std::move(written).error();
      return 0;
    }
    transfer.digest.update(chunk);
  } catch (const std::exception& error) {
    transfer.write_error = error.what();
    return 0;
  }
  transfer.received += chunk.size();
  if (transfer.received > transfer.max_body_bytes) {
    transfer.stopped = true;
    return 0;
  }
  return length;
}

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Result<DownloadResponse> transfer(const DownloadRequest& request, BodyWriter write) {
  init_curl_once();
  std::unique_ptr<CURL, CurlHandleFree> handle(curl_easy_init());
  if (!handle) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  CURL* curl = handle.get();
  Transfer state{curl, request.max_body_bytes, write};
  char error_text[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, HeaderListFree> headers;
  if (request.header) {
    headers.reset(curl_slist_append(nullptr, request.header->c_str()));
    if (!headers) return fail(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
  }

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.deadline.count()));
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kConnectLimitMs);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &state);
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  if (request.redirects == Redirects::Follow) {
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  }
  // An empty proxy turns off every proxy, including those named in the environment.
  if (request.proxy == Proxy::None) curl_easy_setopt(curl, CURLOPT_PROXY, "");
  if (request.trust_roots) curl_easy_setopt(curl, CURLOPT_CAINFO, request.trust_roots->c_str());

  const CURLcode code = curl_easy_perform(curl);
  if (state.write_error) return fail(std::move(*state.write_error));
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && state.stopped)) {
    return fail(error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(code));
  }
  DownloadResponse response;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  response.body_bytes = state.received;
  response.digest = state.digest.finish();
  return response;
}

}  // namespace

Result<DownloadResponse> download_to_memory(const DownloadRequest& request) {
  std::string body;
  RUVOVI_TRY(response, transfer(request, [&body](std::string_view chunk) -> Result<void> {
               body.append(chunk);
               return {};
             }));
  response.body = std::move(body);
  return response;
}

Result<DownloadResponse> download_to_file(const DownloadRequest& request, int fd) {
  return transfer(request, [fd](std::string_view chunk) { return write_all(fd, chunk); });
}

std::string status_code_text(std::string_view url, long status) {
  return std::string(url) + ": status code " + std::to_string(status);
}

}  // namespace ruvovi::download
