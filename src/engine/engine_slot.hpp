#pragma once
// One engine slot: a mutex around at most one engine, and that engine's child
// kept apart, so that a stop can kill it while a write to an engine that stopped
// reading holds the mutex.
#include <atomic>
#include <memory>
#include <mutex>

#include "engine/engine_process.hpp"

namespace ruvovi::engine {

struct EngineSlot {
  std::mutex mutex;
  std::unique_ptr<EngineProcess> engine;

  // With `mutex` held: stores a started engine, or discards the one held.
  void hold(std::unique_ptr<EngineProcess> started);
  void discard() { hold(nullptr); }

  // Without `mutex`: kills the held engine's process group, so that a write
  // blocked on it fails and gives the mutex back.
  void kill_engine();

 private:
  std::atomic<std::shared_ptr<ChildProcess>> child_;
};

}  // namespace ruvovi::engine
