#pragma once
// native_media_capture through the harness, with a test camera installed.
#include <chrono>
#include <string>

#include "support/command_harness.hpp"
#include "support/test_camera.hpp"

namespace ruvovi::testing {

struct CaptureHarness : CommandHarness {
  // Ends every capture and waits for its camera thread before the runtime goes.
  ~CaptureHarness();

  // Generous limits unless a test asks for its own.
  std::shared_ptr<TestCamera> install(
      CameraScript script, std::chrono::milliseconds start_wait = std::chrono::seconds(60),
      std::chrono::milliseconds read_limit = std::chrono::seconds(2));
  Result<Json> capture(bool audio, bool video, Json constraints = nullptr);
  // Resets native calls while the capture's camera opens (after `meanwhile`), then answers.
  Result<Json> capture_reset_while_opening(TestCamera& camera, bool audio,
                                           const std::function<void()>& meanwhile = {});
  std::size_t ended_events(const std::string& id);
  std::size_t registered_tracks();
  std::size_t open_sessions();
  std::uint64_t recording_users();
};

}  // namespace ruvovi::testing
