// The application with a page that places a call: built only as a
// test target. Page reports go to standard output as "E2E <json>" lines; "run <text>" lines
// on standard input reach the page as the event "e2e-run".
// GCC 12 reports a false maybe-uninitialized inside std::variant for menu entries.
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>

#include "app/run.hpp"
#include "calls/media_tracks.hpp"
#include "core/json.hpp"
#include "test_camera_command.hpp"

namespace ruvovi {
namespace {

Result<Answer> print_report(Invocation& call) {
  RUVOVI_TRY(report, call.args.required<Json>("report"));
  std::printf("E2E %s\n", report.dump().c_str());
  std::fflush(stdout);
  return Answer(Json(nullptr));
}

// Test only: a video track "synthetic" of a solid colour. It has no frame until the page calls
// "e2e_synthetic_feed", then gets one every 20 ms until it ends.
struct SyntheticFeed {
  std::shared_ptr<rtc::VideoSource> source;
  std::shared_ptr<std::atomic<bool>> ended;
  std::shared_ptr<rtc::I420Buffer> frame;
};
std::mutex synthetic_feed_lock;
std::optional<SyntheticFeed> synthetic_feed;

Result<Answer> register_synthetic_track(Invocation& call) {
  RUVOVI_TRY(calls, call.app.states.require<calls::NativeCalls>("NativeCalls"));
  RUVOVI_TRY(width, call.args.required<std::uint32_t>("width"));
  RUVOVI_TRY(height, call.args.required<std::uint32_t>("height"));
  auto source = std::make_shared<rtc::VideoSource>(false, int(width), int(height));
  auto ended = std::make_shared<std::atomic<bool>>(false);
  calls::register_media_track(
      call.app, *calls,
      {"synthetic", rtc::VideoTrack::create("synthetic", source), ended,
       std::make_shared<calls::ConstraintsCell>(calls::MediaConstraints{width, height, 30}),
       std::nullopt});
  std::vector<std::uint8_t> rgba(std::size_t(width) * height * 4, 255);
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i + 1] = 0;  // magenta
  auto frame = rtc::I420Buffer::from_packed(rgba.data(), int(width) * 4, int(width), int(height),
                                            rtc::PixelOrder::Rgba);
  std::lock_guard lock(synthetic_feed_lock);
  synthetic_feed = SyntheticFeed{source, ended, frame};
  return Answer(Json(nullptr));
}

Result<Answer> start_synthetic_feed(Invocation&) {
  std::lock_guard lock(synthetic_feed_lock);
  if (!synthetic_feed) return fail("no synthetic track");
  std::thread([feed = std::move(*synthetic_feed)] {
    while (!*feed.ended) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      feed.source->push({feed.frame, 0});
    }
  }).detach();
  synthetic_feed.reset();
  return Answer(Json(nullptr));
}

Result<void> forward_stdin(App& app) {
  std::thread([&shell = app.shell] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.starts_with("run ")) (void)shell.emit_all("e2e-run", Json(line.substr(4)).dump());
    }
  }).detach();
  return {};
}

}  // namespace
}  // namespace ruvovi

int main() {
  using namespace ruvovi;
  AppAssembly assembly = product_assembly();
  assembly.commands.push_back(sync_row("e2e_report", print_report));
  assembly.commands.push_back(sync_row("e2e_synthetic_track", register_synthetic_track));
  assembly.commands.push_back(sync_row("e2e_synthetic_feed", start_synthetic_feed));
  assembly.commands.push_back(testing::test_camera_row());
  assembly.setup_steps.insert(assembly.setup_steps.begin(), forward_stdin);
  return run(std::move(assembly));
}
