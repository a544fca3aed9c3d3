#include "desktop/update/update_commands.hpp"

#include <atomic>
#include <memory>

#include "desktop/update/release_manifest.hpp"
#include "desktop/update/update_download.hpp"

namespace ruvovi::update {
namespace {

constexpr std::string_view kUpdateRunningText = "Aggiornamento già in corso";

// True from an admitted update command until it fails; after a success, for good.
using UpdateInProgress = std::atomic<bool>;

asio::awaitable<Result<Answer>> fetch_manifest(Invocation& call, const ReleaseEndpoint& endpoint) {
  RUVOVI_CO_TRY(url, call.args.required<std::string>("url"));
  auto fetch = [url = std::move(url), &endpoint] {
    return fetch_release_manifest(url, endpoint, kManifestDeadline);
  };
  RUVOVI_CO_TRY(text, co_await call.app.runtime.blocking(std::move(fetch)));
  co_return Answer(Json(std::move(text)));
}

asio::awaitable<Result<Answer>> install_update(Invocation& call, const UpdateSettings& settings,
                                               UpdateInProgress& in_progress,
                                               const std::function<void(App&)>& quit_app) {
  RUVOVI_CO_TRY(url, call.args.required<std::string>("url"));
  RUVOVI_CO_TRY(filename, call.args.optional<std::string>("filename"));
  if (in_progress.exchange(true)) co_return fail(std::string(kUpdateRunningText));
  Result<void> done = fail("");
  try {
    done = co_await call.app.runtime.blocking(
        [&url, &filename, &settings] { return download_update_artefact(url, filename, settings); });
  } catch (...) {
    in_progress = false;
    throw;
  }
  if (!done) {
    in_progress = false;
    co_return fail(std::move(done).error());
  }
  quit_app(call.app);
  co_return Answer(Json(nullptr));
}

}  // namespace

CommandTable update_command_rows(UpdateSettings settings, std::function<void(App&)> quit_app) {
  struct Shared {
    UpdateSettings settings;
    std::function<void(App&)> quit_app;
    UpdateInProgress in_progress{false};
  };
  auto shared = std::make_shared<Shared>(std::move(settings), std::move(quit_app));
  CommandTable rows;
  rows.push_back(async_row("fetch_desktop_release_manifest", [shared](Invocation& call) {
    return fetch_manifest(call, shared->settings.endpoint);
  }));
  rows.push_back(async_row("install_desktop_update", [shared](Invocation& call) {
    return install_update(call, shared->settings, shared->in_progress, shared->quit_app);
  }));
  return rows;
}

}  // namespace ruvovi::update
