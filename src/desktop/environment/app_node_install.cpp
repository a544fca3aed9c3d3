#include "desktop/environment/app_node_install.hpp"

#include <fcntl.h>

#include <cerrno>

#include "desktop/download/https_download.hpp"
#include "desktop/download/private_folder.hpp"
#include "desktop/environment/desktop_env_log.hpp"
#include "engine/runtime_files.hpp"
#include "platform/child_process.hpp"
#include "platform/os_error.hpp"

namespace ruvovi::desktop_env {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogName = "node";
// Far above the real archive (about 25 MB); a longer body fails the checksum anyway.
constexpr std::uint64_t kMaxArchiveBytes = 512ull << 20;

Result<fs::path> temp_folder(const AppNodeSettings& settings) {
  if (settings.temp_dir) return *settings.temp_dir;
  std::error_code error;
  auto path = fs::temp_directory_path(error);
  if (error) return fail(os_error_text(error.value()));
  return path;
}

// The archive in `folder`, its SHA-256 checked against the release's.
Result<fs::path> download_archive(const NodeRelease& release, const fs::path& folder,
                                  const AppNodeSettings& settings) {
  const fs::path archive = folder / ("rovidarari-" + release.archive_name);
  UniqueFd file(::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!file) return fail(os_error_text(errno));
  const download::DownloadRequest request{
      .url = release.url,
      .deadline = settings.deadline,
      .max_body_bytes = kMaxArchiveBytes,
      .redirects = download::Redirects::Follow,
      .proxy = download::Proxy::FromEnvironment,
      .trust_roots = settings.trust_roots,
  };
  RUVOVI_TRY(response, download::download_to_file(request, file.get()));
  if (!response.success_status()) {
    return fail("Download non riuscito (" + std::to_string(response.status) + ")");
  }
  if (response.over_cap(request) || download::digest_hex(response.digest) != release.sha256) {
    return fail(std::string(kAppNodeChecksumText));
  }
  return archive;
}

Result<void> unpack(const fs::path& archive, const fs::path& staging,
                    const engine::NodeSearchPlaces& places) {
  const std::string path_list = places.path.value_or("");
  const auto tar = find_program("tar", path_list);
  if (!tar) return fail(os_error_text(ENOENT));
  SpawnOptions options{
      .program = *tar,
      .args = {"-xf", archive.string(), "-C", staging.string(), "--strip-components=1",
               "--no-same-owner"},
      .environment = Environment::process().with("PATH", path_list),
  };
  RUVOVI_TRY(child, spawn_child(options));
  if (!child->wait().success()) return fail(std::string(kAppNodeExtractText));
  return {};
}

bool holds_node(const fs::path& folder) {
  std::error_code error;
  return fs::is_regular_file(folder / "bin" / engine::kNodeFileName, error) ||
         fs::is_regular_file(folder / engine::kNodeFileName, error);
}

// Puts the staging folder in place of the target; the old target goes only now.
Result<void> replace_target(download::PrivateFolder& staging, const fs::path& target) {
  std::error_code error;
  fs::remove_all(target, error);
  fs::rename(staging.path(), target, error);
  if (error) return fail(os_error_text(error.value()));
  staging.release();
  return {};
}

}  // namespace

Result<void> install_app_node(Shell& shell, const engine::NodeSearchPlaces& places,
                              const AppNodeSettings& settings) {
  if (engine::bundled_node_binary(places)) {
    emit_desktop_env_log(shell, kLogName, "Node di Rovidarari è già disponibile.");
    return {};
  }
  if (!settings.release) return fail(std::string(kAppNodeUnsupportedText));
  emit_desktop_env_log(shell, kLogName,
                       "Download di Node.js " + std::string(kAppNodeVersion) + "\u2026");

  RUVOVI_TRY(temp_dir, temp_folder(settings));
  RUVOVI_TRY(download_folder, download::PrivateFolder::create(temp_dir, "rovidarari-node-"));
  RUVOVI_TRY(archive, download_archive(*settings.release, download_folder.path(), settings));

  const fs::path target = places.home / ".rovidarari/runtime/node";
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) return fail(os_error_text(error.value()));
  RUVOVI_TRY(staging, download::PrivateFolder::create(target.parent_path(), ".node-staging-"));

  emit_desktop_env_log(shell, kLogName, "Estrazione di Node.js\u2026");
  if (auto unpacked = unpack(archive, staging.path(), places); !unpacked) return unpacked;
  if (!holds_node(staging.path())) return fail(std::string(kAppNodeMissingText));
  if (auto replaced = replace_target(staging, target); !replaced) return replaced;
  emit_desktop_env_log(shell, kLogName, "Node di Rovidarari è pronto.");
  return {};
}

}  // namespace ruvovi::desktop_env
