#include "calls/media_ended_watcher.hpp"

#include "calls/media_tracks.hpp"

namespace ruvovi::calls {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);

std::unique_ptr<LocalMediaTrack> take_if_flagged(NativeCalls& calls, const std::string& id,
                                                 const EndedFlag& flag) {
  std::lock_guard lock(calls.tracks_mutex);
  auto it = calls.tracks.find(id);
  if (it == calls.tracks.end() || it->second->ended_flag != flag) return nullptr;
  auto record = std::move(it->second);
  calls.tracks.erase(it);
  return record;
}

asio::awaitable<void> watch(Shell& shell, std::weak_ptr<NativeCalls> block, std::string id,
                            EndedFlag flag) {
  while (!*flag) co_await Runtime::sleep(kPollInterval);
  auto calls = block.lock();
  if (!calls) co_return;
  auto record = take_if_flagged(*calls, id, flag);
  if (!record) co_return;
  drop_media_track_record(std::move(record));
  (void)shell.emit_all(kMediaEndedEvent, Json(id).dump());
}

}  // namespace

void watch_media_ended(App& app, NativeCalls& calls, std::string id, EndedFlag flag) {
  app.runtime.spawn(watch(app.shell, calls.weak_from_this(), std::move(id), std::move(flag)));
}

}  // namespace ruvovi::calls
