#include "calls/microphone_level_command.hpp"

#include "calls/microphone_level.hpp"
#include "calls/microphone_meter_task.hpp"
#include "core/app.hpp"

namespace ruvovi::calls {
namespace {

Result<Answer> media_audio_level(Invocation& invocation) {
  RUVOVI_TRY(calls, invocation.app.states.require<NativeCalls>("NativeCalls"));
  RUVOVI_TRY(id, invocation.args.required<std::string>("id"));
  Runtime& runtime = invocation.app.runtime;
  MeterStart start = [&runtime](NativeCalls& calls, std::shared_ptr<rtc::MediaTrack> track,
                                LevelCell cell) -> Result<TaskHandle> {
    RUVOVI_TRY(factory, get_peer_factory(calls));
    return start_microphone_meter(runtime, std::move(cell),
                                  loopback_meter_steps(std::move(factory), std::move(track)));
  };
  return map_value(native_media_audio_level(*calls, id, start),
                   [](Json level) { return Answer(std::move(level)); });
}

}  // namespace

CommandTable microphone_level_command_rows() {
  CommandTable rows;
  rows.push_back(sync_row("native_media_audio_level", media_audio_level));
  return rows;
}

}  // namespace ruvovi::calls
