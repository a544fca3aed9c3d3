#include "engine/engine_slot.hpp"

namespace ruvovi::engine {

void EngineSlot::hold(std::unique_ptr<EngineProcess> started) {
  child_.store(started ? started->child() : nullptr);
  engine = std::move(started);  // the engine replaced, if any, is killed and reaped
}

void EngineSlot::kill_engine() {
  if (auto child = child_.load()) child->kill();
}

}  // namespace ruvovi::engine
