#pragma once
// The engine host's managed state: the local and the remote-run engine slots, and
// the sessions that run on the remote-run engine.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>

#include "core/result.hpp"
#include "engine/engine_places.hpp"
#include "engine/engine_process.hpp"
#include "engine/engine_slot.hpp"
#include "engine/node_search.hpp"

namespace ruvovi {
struct App;
}

namespace ruvovi::engine {

// Whether a step may wait for a slot that another request holds.
enum class SlotWait { Block, TryOnly };

class ZozState {
 public:
  using PlacesSource = std::function<EnginePlaces(App&)>;
  // A version probe that ends early once the application quits.
  using StoppableProbe =
      std::function<std::optional<std::string>(const std::filesystem::path&, std::stop_token)>;

  // Tests point the places (and the version probe) at fixtures.
  explicit ZozState(PlacesSource places = application_places_of,
                    StoppableProbe probe = probe_node_version_until);
  ZozState(const ZozState&) = delete;

  EngineSlot& slot(bool remote) { return remote ? remote_run_ : local_; }

  // Reuses the slot's running engine or starts one. With TryOnly, gives nothing
  // (and does nothing) when the slot is busy or an engine would have to start.
  std::optional<Result<void>> start_agent_engine(App& app, bool remote, SlotWait wait);

  // Empties both slots, local first, killing their engines; an engine is killed
  // before its slot is locked, so a write blocked on it cannot hold the stop up.
  void stop_agent_engines();
  // The same for each slot that is free at this moment.
  void stop_free_agent_engines();
  // Quitting: kills both engines and empties the free slots without waiting for a
  // start under way, whose probe running ends at once; it probes no further runtime
  // and starts no engine.
  void quit_agent_engines();

  void record_remote_session(const std::string& key, bool remote);
  bool is_remote_session(const std::string& key);

 private:
  static EnginePlaces application_places_of(App& app);
  Result<void> start_in_slot(App& app, bool remote, EngineSlot& slot);
  bool quitting() const { return quit_.stop_requested(); }

  PlacesSource places_;
  std::stop_source quit_;
  NodeVersionProbe probe_;
  EngineSlot local_;
  EngineSlot remote_run_;
  std::mutex sessions_mutex_;
  std::set<std::string> remote_sessions_;
};

}  // namespace ruvovi::engine
