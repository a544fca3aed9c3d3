#include "bare_curl.hpp"

#include <curl/curl.h>

#include "desktop/download/write_all.hpp"

namespace ruvovi::bench {
namespace {

std::size_t to_file(char* data, std::size_t size, std::size_t count, void* fd) {
  return download::write_all(*static_cast<int*>(fd), std::string_view(data, size * count))
             ? size * count
             : 0;
}

}  // namespace

bool bare_curl_to_file(const std::string& url, const std::filesystem::path& ca_file, int fd) {
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, to_file);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &fd);
  const bool ok = curl_easy_perform(curl) == CURLE_OK;
  curl_easy_cleanup(curl);
  return ok;
}

}  // namespace ruvovi::bench
