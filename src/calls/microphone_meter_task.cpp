#include "calls/microphone_meter_task.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "calls/peer_stats.hpp"
#include "calls/stats_members.hpp"
#include "core/oneshot.hpp"

namespace ruvovi::calls {
namespace {

using SetupOutcome = Oneshot<Result<MicrophoneMeter>>;

// What the task and its handle share: cancelling ends the connections and the set-up's wait.
struct MeterControl {
  std::shared_ptr<MeterConnections> made = std::make_shared<MeterConnections>();
  std::shared_ptr<SetupOutcome> setup = SetupOutcome::make();

  void end() {
    made->end();
    setup->set(fail("meter-ended"));
  }
};

asio::awaitable<void> settle_setup(std::shared_ptr<SetupOutcome> setup, MeterSteps::Open open,
                                   std::shared_ptr<MeterConnections> made) {
  Result<MicrophoneMeter> opened = co_await open(std::move(made));
  // A late meter is dropped here, which releases its connections.
  setup->set(std::move(opened));
}

// The first set-up outcome: the meter, its failure, the limit or the end.
asio::awaitable<Result<MicrophoneMeter>> set_up(const MeterSteps& steps, MeterControl& control) {
  const auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(executor, settle_setup(control.setup, steps.open, control.made), asio::detached);
  asio::steady_timer limit(executor, steps.setup_limit);
  limit.async_wait([setup = control.setup](const asio::error_code& error) {
    if (!error) setup->set(fail("meter-setup-limit"));
  });
  Result<MicrophoneMeter> outcome = co_await control.setup->wait();
  limit.cancel();
  co_return outcome;
}

const Json* audio_media_source(const Json& report) {
  if (!report.is_array()) return nullptr;
  for (const Json& object : report) {
    if (object.is_object() && stats_text(object, "type") == "media-source" &&
        stats_text(object, "kind") == "audio")
      return &object;
  }
  return nullptr;
}

asio::awaitable<void> run_microphone_meter(LevelCell cell, MeterSteps steps,
                                           std::shared_ptr<MeterControl> control) {
  Result<MicrophoneMeter> meter = co_await set_up(steps, *control);
  double highest = 0.0;
  MonotonicTime last_progress = steps.now();
  while (meter && !control->made->ended()) {
    Result<Json> report = co_await steps.stats(*meter->sending);
    if (!report) break;
    const MonotonicTime now = steps.now();
    if (const Json* source = audio_media_source(*report)) {
      const double duration = stats_number(*source, "totalSamplesDuration");
      if (duration > highest) {
        highest = duration;
        last_progress = now;
      }
      cell->store(audio_level_from_raw(stats_number(*source, "audioLevel")));
    }
    if (now - last_progress > kMeterStallLimit) break;
    co_await Runtime::sleep(steps.period);
  }
  cell->store(-1.0f);
  control->made->end();
}

}  // namespace

MeterSteps loopback_meter_steps(std::shared_ptr<rtc::PeerConnectionFactory> factory,
                                std::shared_ptr<rtc::MediaTrack> track) {
  MeterSteps steps;
  steps.open = [factory = std::move(factory),
                track = std::move(track)](std::shared_ptr<MeterConnections> made) {
    return open_microphone_meter(factory, track, std::move(made));
  };
  steps.stats = [](rtc::PeerConnection& connection) { return peer_stats_request(connection); };
  return steps;
}

TaskHandle start_microphone_meter(Runtime& runtime, LevelCell cell, MeterSteps steps) {
  auto control = std::make_shared<MeterControl>();
  runtime.spawn(run_microphone_meter(std::move(cell), std::move(steps), control));
  return TaskHandle([control] { control->end(); });
}

}  // namespace ruvovi::calls
