#include "test_camera_command.hpp"

#include "calls/native_calls.hpp"
#include "support/test_camera.hpp"

namespace ruvovi::testing {
namespace {

Result<Answer> install_test_camera(Invocation& call) {
  RUVOVI_TRY(calls, call.app.states.require<calls::NativeCalls>("NativeCalls"));
  calls->camera.set({TestCamera::make(two_size_camera())->opener()});
  return Answer(Json(nullptr));
}

}  // namespace

CommandRow test_camera_row() { return sync_row("e2e_test_camera", install_test_camera); }

}  // namespace ruvovi::testing
