#pragma once
// Commands through the dispatcher against the stand-in engine, which answers any
// method with the raw line it received and which engine it is.
#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "core/dispatcher.hpp"
#include "engine/support/engine_harness.hpp"
#include "engine/support/fake_installation.hpp"
#include "engine/zoz_state.hpp"

namespace ruvovi::engine::fixtures {

class EchoEngineCommands : public ::testing::Test {
 protected:
  explicit EchoEngineCommands(std::vector<CommandRow> rows)
      : dispatcher(harness.app, std::move(rows)) {
    harness.states.manage(state);
  }
  ~EchoEngineCommands() override { state->stop_agent_engines(); }

  // "local <line>" or "remote <line>" with the id as "ID", or "error: <text>".
  std::string invoke(const std::string& name, Payload args) {
    using namespace std::chrono_literals;
    auto settled = std::make_shared<std::promise<Result<Answer>>>();
    auto future = settled->get_future();
    Request request{name, std::move(args), "main",
                    Responder([settled](Result<Answer> r) { settled->set_value(std::move(r)); })};
    if (!dispatcher.dispatch(request)) return "not found";
    if (future.wait_for(30s) != std::future_status::ready) return "unsettled";
    auto outcome = future.get();
    if (!outcome) return "error: " + outcome.error();
    const Json echo = std::get<Json>(*outcome);
    const std::string engine = echo.at("remoteRun") == "1" ? "remote " : "local ";
    static const std::regex id(R"("id":"req-[1-9][0-9]*")");
    return engine + std::regex_replace(echo.at("raw").get<std::string>(), id, R"("id":"ID")");
  }

  bool any_engine_started() {
    for (bool remote : {false, true}) {
      std::lock_guard lock(state->slot(remote).mutex);
      if (state->slot(remote).engine) return true;
    }
    return false;
  }

  FakeInstallation installation{RUVOVI_FAKE_ENGINE, RUVOVI_TEST_NODE};
  EngineHarness harness;
  std::shared_ptr<ZozState> state =
      std::make_shared<ZozState>([this](App&) { return installation.places; });
  Dispatcher dispatcher;
};

// One command's arguments and the line or rejection they give.
struct Case {
  const char* command;
  Json args;
  std::string expected;
};

}  // namespace ruvovi::engine::fixtures
