#include "desktop/update/release_manifest.hpp"

#include "core/text.hpp"
#include "desktop/download/https_download.hpp"

namespace ruvovi::update {
namespace {

constexpr std::string_view kManifestUrlRefusedText = "URL manifest non consentito";
constexpr std::string_view kTooLargeText = "Manifest troppo grande";
constexpr std::uint64_t kLargestBody = 10 * 1024 * 1024;
constexpr std::size_t kLargestManifest = 256 * 1024;

}  // namespace

Result<std::string> fetch_release_manifest(std::string_view url, const ReleaseEndpoint& endpoint,
                                           std::chrono::milliseconds deadline) {
  if (url != endpoint.manifest_url()) return fail(std::string(kManifestUrlRefusedText));
  download::DownloadRequest request{
      .url = std::string(url),
      .header = "Cache-Control: no-cache",
      .deadline = deadline,
      .max_body_bytes = kLargestBody,
      .trust_roots = endpoint.trust_roots,
  };
  RUVOVI_TRY(response, download::download_to_memory(request));
  if (response.status >= 400) return fail(download::status_code_text(url, response.status));
  if (!response.success_status()) {
    return fail("Manifest non disponibile (" + std::to_string(response.status) + ")");
  }
  if (response.over_cap(request)) {
    return fail("response body larger than " + std::to_string(kLargestBody) + " bytes");
  }
  std::string text = to_valid_utf8(response.body);
  if (text.size() > kLargestManifest) return fail(std::string(kTooLargeText));
  return text;
}

}  // namespace ruvovi::update
