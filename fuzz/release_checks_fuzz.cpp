// What the update commands check before anything is downloaded or started: the
// manifest and artefact addresses, the artefact's file name, the release key's
// text, and a release's signature file, all from the input. The settings
// hold no key, so no address accepted here is ever fetched.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/update/artefact_name.hpp"
#include "desktop/update/release_manifest.hpp"
#include "desktop/update/release_signature.hpp"
#include "desktop/update/update_download.hpp"

using namespace ruvovi::update;

namespace {

const UpdateSettings kSettings{.endpoint = {.base_url = "https://releases.example.invalid/apps/"}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // "<url>\0<filename>": the address an update is asked for and the name it must have.
  const auto nul = input.find('\0');
  const std::string_view url = input.substr(0, nul);
  const std::optional<std::string> filename =
      nul == std::string_view::npos ? std::nullopt
                                    : std::optional<std::string>(input.substr(nul + 1));

  if (url != kSettings.endpoint.manifest_url()) {
    if (fetch_release_manifest(url, kSettings.endpoint, std::chrono::milliseconds(1)))
      __builtin_trap();
  }
  if (download_update_artefact(url, filename, kSettings)) __builtin_trap();
  (void)is_acceptable_artefact_name(url, filename);

  (void)public_key_from_hex(input.substr(0, 64));
  // A raw key and a signature file.
  if (size >= 32) {
    ReleasePublicKey key;
    std::memcpy(key.data(), data, key.size());
    (void)read_signed_release(key, input.substr(32));
  }
  return 0;
}
