#include "engine/dialog_reply.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "engine/support/engine_harness.hpp"

namespace ruvovi::engine {
namespace {

TEST(DialogReply, GivesTheChoiceOrNothingWhenTheCallbackIsDropped) {
  fixtures::EngineHarness harness;
  auto chosen = harness.run(wait_dialog_reply([](PickDone done) {
    std::thread([done = std::move(done)]() mutable {
      done(std::filesystem::path("/picked"));
    }).detach();
  }));
  EXPECT_EQ(chosen, std::filesystem::path("/picked"));

  EXPECT_EQ(harness.run(wait_dialog_reply([](PickDone done) { done(std::nullopt); })),
            std::nullopt);
  EXPECT_EQ(harness.run(wait_dialog_reply([](PickDone) {})), std::nullopt)
      << "a picker that never answers and lets go of its callback";
}

}  // namespace
}  // namespace ruvovi::engine
