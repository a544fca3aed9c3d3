#include "desktop/update/update_download.hpp"

#include "desktop/download/https_download.hpp"
#include "desktop/update/artefact_name.hpp"
#include "desktop/update/install_script.hpp"
#include "desktop/update/release_version.hpp"
#include "desktop/update/update_folder.hpp"
#include "platform/os_error.hpp"

namespace ruvovi::update {
namespace {

constexpr std::string_view kDownloadUrlRefusedText = "URL di aggiornamento non consentito";
constexpr std::string_view kNameRefusedText = "Installer non supportato";
constexpr std::string_view kSignatureMissingText = "Firma dell'aggiornamento mancante.";
constexpr std::string_view kSignatureInvalidText = "Firma dell'aggiornamento non valida.";
constexpr std::string_view kNotLaterText =
    "Versione dell'aggiornamento non successiva a quella in uso.";
constexpr std::string_view kDownloadFailedText = "Download aggiornamento non riuscito";
constexpr std::string_view kSizeRefusedText = "Dimensione installer non valida";

Result<std::filesystem::path> running_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(os_error_text(error.value()));
  return path;
}

Result<std::filesystem::path> temp_folder(const UpdateSettings& settings) {
  if (settings.temp_dir) return *settings.temp_dir;
  std::error_code error;
  auto path = std::filesystem::temp_directory_path(error);
  if (error) return fail(os_error_text(error.value()));
  return path;
}

download::DownloadRequest release_request(std::string url, std::uint64_t max_body_bytes,
                                          const UpdateSettings& settings) {
  return {
      .url = std::move(url),
      .deadline = settings.deadline,
      .max_body_bytes = max_body_bytes,
      .trust_roots = settings.endpoint.trust_roots,
  };
}

// The release the signature file at `url` + ".sig" states, once it is the release
// key's, names `name` and a version later than the running one.
Result<SignedRelease> fetch_signed_release(const std::string& url, const std::string& name,
                                           const UpdateSettings& settings) {
  RUVOVI_TRY(response, download::download_to_memory(
                           release_request(url + ".sig", kLargestSignatureFile, settings)));
  if (!response.success_status() || response.body.empty() ||
      response.body.size() > kLargestSignatureFile) {
    return fail(std::string(kSignatureMissingText));
  }
  auto release = read_signed_release(*settings.public_key, response.body);
  if (!release || release->name != name) return fail(std::string(kSignatureInvalidText));
  if (!is_later_version(release->version, settings.running_version)) {
    return fail(std::string(kNotLaterText));
  }
  return std::move(*release);
}

Result<download::Sha256Digest> fetch_artefact(const std::string& url, const UpdateFolder& folder,
                                              const std::string& name,
                                              const UpdateSettings& settings) {
  RUVOVI_TRY(file, folder.create_file(name));
  const auto request = release_request(url, settings.max_artefact_bytes, settings);
  RUVOVI_TRY(response, download::download_to_file(request, file.get()));
  if (response.status >= 400) return fail(download::status_code_text(url, response.status));
  if (!response.success_status()) return fail(std::string(kDownloadFailedText));
  if (response.body_bytes == 0 || response.over_cap(request)) {
    return fail(std::string(kSizeRefusedText));
  }
  return response.digest;
}

}  // namespace

Result<void> download_update_artefact(std::string_view url,
                                      const std::optional<std::string>& filename,
                                      const UpdateSettings& settings) {
  const std::string_view base = settings.endpoint.base_url;
  if (!url.starts_with(base)) return fail(std::string(kDownloadUrlRefusedText));
  const std::string name(url.substr(base.size()));
  if (!is_acceptable_artefact_name(name, filename)) return fail(std::string(kNameRefusedText));
  if (!settings.public_key) return fail(std::string(kSignatureInvalidText));

  RUVOVI_TRY(temp_dir, temp_folder(settings));
  RUVOVI_TRY(folder, UpdateFolder::create(temp_dir));
  const std::string address(url);
  RUVOVI_TRY(release, fetch_signed_release(address, name, settings));
  RUVOVI_TRY(digest, fetch_artefact(address, folder, name, settings));
  if (digest != release.digest) return fail(std::string(kSignatureInvalidText));
  RUVOVI_TRY(executable, settings.executable ? Result<std::filesystem::path>(*settings.executable)
                                             : running_executable());
  auto started =
      start_install_script(folder, folder.path() / name, executable, settings.start_limit);
  if (started) folder.keep();
  return started;
}

}  // namespace ruvovi::update
