#include "engine/zoz_state.hpp"

#include "core/app.hpp"
#include "engine/child_environment.hpp"
#include "engine/node_selection.hpp"

namespace ruvovi::engine {
namespace {

// What a request that would start an engine gets once the application quits.
constexpr const char* kQuitting = "Connessione agli agenti interrotta";

EngineLaunch engine_launch(const EnginePlaces& places, const std::filesystem::path& node,
                           EngineScript script, bool remote) {
  Environment environment =
      remote ? remote_run_environment(places.environment, node)
             : places.environment.with("PATH",
                                       build_child_path(node, path_inputs(places.environment)));
  return {node, std::move(script.script), std::move(script.working_dir), std::move(environment)};
}

}  // namespace

ZozState::ZozState(PlacesSource places, StoppableProbe probe)
    : places_(std::move(places)),
      probe_([this, probe = std::move(probe)](const std::filesystem::path& node) {
        return quitting() ? std::nullopt : probe(node, quit_.get_token());
      }) {}

EnginePlaces ZozState::application_places_of(App& app) { return application_places(app.shell); }

std::optional<Result<void>> ZozState::start_agent_engine(App& app, bool remote, SlotWait wait) {
  EngineSlot& chosen = slot(remote);
  std::unique_lock lock(chosen.mutex, std::defer_lock);
  if (wait == SlotWait::Block) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return std::nullopt;
  }
  if (quitting()) return fail(kQuitting);
  if (chosen.engine && chosen.engine->is_running()) return Result<void>{};
  if (wait == SlotWait::TryOnly) return std::nullopt;
  chosen.discard();  // exited: its group killed, then reaped
  return start_in_slot(app, remote, chosen);
}

Result<void> ZozState::start_in_slot(App& app, bool remote, EngineSlot& chosen) {
  const EnginePlaces places = places_(app);
  auto runtime = resolve_node_runtime(node_search_places(places), probe_);
  if (!runtime) return fail(runtime.error());
  if (quitting()) return fail(kQuitting);
  auto script = find_engine_script(places);
  if (!script) return fail(script.error());
  Shell& shell = app.shell;
  auto engine =
      EngineProcess::start(engine_launch(places, runtime->path, std::move(*script), remote),
                           [&shell](std::string payload, PageHold hold) {
                             (void)shell.emit_all("zoz-event", std::move(payload), std::move(hold));
                           });
  if (!engine) return fail(engine.error());
  chosen.hold(std::move(*engine));
  return {};
}

void ZozState::stop_agent_engines() {
  for (EngineSlot* each : {&local_, &remote_run_}) {
    each->kill_engine();
    std::lock_guard lock(each->mutex);
    each->discard();
  }
}

void ZozState::stop_free_agent_engines() {
  for (EngineSlot* each : {&local_, &remote_run_}) {
    std::unique_lock lock(each->mutex, std::try_to_lock);
    if (lock) each->discard();
  }
}

void ZozState::quit_agent_engines() {
  quit_.request_stop();
  for (EngineSlot* each : {&local_, &remote_run_}) each->kill_engine();
  stop_free_agent_engines();
}

void ZozState::record_remote_session(const std::string& key, bool remote) {
  std::lock_guard lock(sessions_mutex_);
  if (remote) {
    remote_sessions_.insert(key);
  } else {
    remote_sessions_.erase(key);
  }
}

bool ZozState::is_remote_session(const std::string& key) {
  std::lock_guard lock(sessions_mutex_);
  return remote_sessions_.contains(key);
}

}  // namespace ruvovi::engine
