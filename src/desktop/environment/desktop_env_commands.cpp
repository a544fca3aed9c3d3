#include "desktop/environment/desktop_env_commands.hpp"

#include <memory>

#include "core/app.hpp"
#include "core/text.hpp"
#include "desktop/environment/node_choice.hpp"
#include "desktop/environment/tool_installer.hpp"
#include "engine/node_preference.hpp"
#include "engine/node_status.hpp"
#include "engine/runtime_files.hpp"
#include "engine/zoz_state.hpp"

namespace ruvovi::desktop_env {
namespace {

namespace fs = std::filesystem;

// A blocking job's JSON; a job that ended abnormally gives its failure's text.
template <class Job>
asio::awaitable<Result<Json>> on_blocking_pool(App& app, Job job) {
  try {
    co_return co_await app.runtime.blocking(std::move(job));
  } catch (const std::exception& error) {
    co_return fail(error.what());
  }
}

asio::awaitable<Result<Json>> desktop_env_probe(App& app, const DesktopEnvSettings& settings) {
  const engine::NodeSearchPlaces places = engine::node_search_places(settings.places(app));
  const auto own = engine::bundled_node_binary(places);
  auto probe = [places, own, wait = settings.probe_wait] {
    return to_json(probe_desktop_env_timed(places, own, wait));
  };
  co_return co_await on_blocking_pool(app, std::move(probe));
}

asio::awaitable<Result<Json>> node_runtime_probe(App& app, const DesktopEnvSettings& settings) {
  const engine::NodeSearchPlaces places = engine::node_search_places(settings.places(app));
  auto status = [places, wait = settings.probe_wait] {
    return engine::node_runtime_status(places, [&places, wait](const auto& own) {
      return probe_desktop_env_timed(places, own, wait).node;
    });
  };
  co_return co_await on_blocking_pool(app, std::move(status));
}

asio::awaitable<Result<Answer>> desktop_env_status(Invocation& call,
                                                   const DesktopEnvSettings& settings) {
  auto status = co_await desktop_env_probe(call.app, settings);
  if (!status) co_return Answer(to_json(desktop_env_error_status(status.error())));
  co_return Answer(std::move(*status));
}

asio::awaitable<Result<Answer>> node_status(Invocation& call, const DesktopEnvSettings& settings) {
  RUVOVI_CO_TRY(status, co_await node_runtime_probe(call.app, settings));
  co_return Answer(std::move(status));
}

// The user's pick, or none: a folder stands for the runtime inside it.
Result<void> save_picked_node(const fs::path& home, const std::optional<std::string>& given) {
  const std::string text(trim_unicode(given.value_or("")));
  if (text.empty()) return engine::save_node_path_preference(home, std::nullopt);
  const fs::path candidate = engine::normalize_node_path(home, text);
  if (!engine::is_existing_file(candidate)) {
    return fail("File non trovato: " + display_path(candidate));
  }
  return engine::save_node_path_preference(home, display_path(candidate));
}

asio::awaitable<Result<Answer>> set_node_path(Invocation& call,
                                              const DesktopEnvSettings& settings) {
  RUVOVI_CO_TRY(path, call.args.optional<std::string>("path"));
  RUVOVI_CO_TRY(zoz, call.app.states.require<engine::ZozState>("ZozState"));
  const fs::path home = engine::node_search_places(settings.places(call.app)).home;
  // A choice that is not saved leaves the engines running.
  if (auto saved = save_picked_node(home, path); !saved) co_return fail(saved.error());
  zoz->stop_agent_engines();
  RUVOVI_CO_TRY(status, co_await node_runtime_probe(call.app, settings));
  co_return Answer(std::move(status));
}

asio::awaitable<Result<Answer>> choose_node(Invocation& call, const DesktopEnvSettings& settings) {
  RUVOVI_CO_TRY(preference, call.args.required<std::string>("preference"));
  RUVOVI_CO_TRY(path, call.args.optional<std::string>("path"));
  RUVOVI_CO_TRY(zoz, call.app.states.require<engine::ZozState>("ZozState"));
  const fs::path home = engine::node_search_places(settings.places(call.app)).home;
  if (auto saved = choose_node_preference(home, preference, path); !saved) {
    co_return fail(saved.error());
  }
  zoz->stop_agent_engines();
  RUVOVI_CO_TRY(status, co_await desktop_env_probe(call.app, settings));
  co_return Answer(std::move(status));
}

asio::awaitable<Result<Json>> install_job(App& app, const DesktopEnvSettings& settings,
                                          std::string tool) {
  const engine::NodeSearchPlaces places = engine::node_search_places(settings.places(app));
  auto install = [&shell = app.shell, places, &settings, tool = std::move(tool)]() {
    return map_value(
        install_desktop_tool(shell, places, settings.app_node, settings.probe_wait, tool),
        [](const DesktopEnvInstaller& installer) { return to_json(installer); });
  };
  co_return co_await on_blocking_pool(app, std::move(install));
}

asio::awaitable<Result<Answer>> install_tool(Invocation& call, const DesktopEnvSettings& settings) {
  RUVOVI_CO_TRY(tool, call.args.required<std::string>("tool"));
  RUVOVI_CO_TRY(result, co_await install_job(call.app, settings, std::move(tool)));
  co_return Answer(std::move(result));
}

}  // namespace

CommandTable desktop_env_command_rows(DesktopEnvSettings settings) {
  auto shared = std::make_shared<const DesktopEnvSettings>(std::move(settings));
  using Entry = asio::awaitable<Result<Answer>> (*)(Invocation&, const DesktopEnvSettings&);
  CommandTable rows;
  for (auto [name, entry] :
       {std::pair<const char*, Entry>{"desktop_env_status", desktop_env_status},
        {"zoz_node_status", node_status},
        {"zoz_set_node_path", set_node_path},
        {"desktop_env_choose_node", choose_node},
        {"desktop_env_install", install_tool}}) {
    rows.push_back(
        async_row(name, [shared, entry](Invocation& call) { return entry(call, *shared); }));
  }
  return rows;
}

}  // namespace ruvovi::desktop_env
