// What an engine started while it ran a session: the host, a child subreaper as the
// application is, ends all of it once the engine ends, however it ends, and tells the
// page that the session ended. The real engine program and the stand-in `claude`.
#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "engine/agent_host.hpp"
#include "engine/node_preference.hpp"
#include "engine/support/engine_harness.hpp"
#include "engine/support/folder_fixture.hpp"
#include "engine/support/proc_files.hpp"
#include "engine/zoz_state.hpp"
#include "platform/adopted_children.hpp"
#include "platform/process_stat.hpp"

namespace ruvovi::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The mark an engine gives what it starts: its pid and start time.
std::string mark_of(pid_t engine) {
  auto stat = read_process_stat(fs::path("/proc") / std::to_string(engine));
  return std::to_string(engine) + ":" + std::to_string(stat ? stat->start_time : 0);
}

// A minute: the providers run at a background job's weight, which a loaded machine starves.
bool eventually(const std::function<bool()>& condition) {
  for (int i = 0; i < 3000 && !condition(); ++i) std::this_thread::sleep_for(20ms);
  return condition();
}

class EngineLeftovers : public ::testing::Test {
 protected:
  EngineLeftovers() {
    static const bool adopting = (adopt_orphans(), true);
    (void)adopting;
    tree.file("bin/claude",
              "#!/bin/sh\nexec '" RUVOVI_TEST_NODE "' '" RUVOVI_STANDINS_DIR
              "/standin_claude.mjs' \"$@\"\n",
              true);
    tree.folder("work");
    EXPECT_TRUE(write_node_preference(tree / "home", {RUVOVI_TEST_NODE, "system"}));
    places.resource_dir = RUVOVI_REPOSITORY_DIR;
    places.source_dir = tree / "nowhere/src";
    places.environment = Environment(Environment::Map{
        {"HOME", (tree / "home").string()}, {"PATH", (tree / "bin").string() + ":/usr/bin:/bin"}});
    harness.states.manage(state);
  }
  ~EngineLeftovers() override { state->stop_agent_engines(); }

  Result<Json> call(Json request) {
    return harness.run(agent_host_request(harness.app, *state, std::move(request), false));
  }

  // The session's "sessionEnded" events, as the page gets them.
  std::vector<Json> ended(const std::string& key) {
    std::vector<Json> found;
    for (const auto& event : fixtures::shared_shell().events_named("zoz-event")) {
      Json payload = Json::parse(event.payload_json);
      if (payload.is_object() && payload.value("type", "") == "sessionEnded" &&
          payload.value("sessionKey", "") == key)
        found.push_back(payload);
    }
    return found;
  }

  // Whether a session event of the session holds the text.
  bool said(const std::string& key, const std::string& text) {
    for (const auto& event : fixtures::shared_shell().events_named("zoz-event")) {
      if (event.payload_json.find(text) == std::string::npos) continue;
      Json payload = Json::parse(event.payload_json);
      if (payload.is_object() && payload.value("sessionKey", "") == key) return true;
    }
    return false;
  }

  fixtures::FolderFixture tree;
  EnginePlaces places;
  fixtures::EngineHarness harness;
  std::shared_ptr<ZozState> state = std::make_shared<ZozState>([this](App&) { return places; });
};

TEST_F(EngineLeftovers, NothingAnEngineStartedOutlivesIt) {
  struct Case {
    const char* name;
    std::function<void(ZozState&, pid_t)> end;
  };
  const Case cases[] = {
      {"killed", [](ZozState&, pid_t engine) { ::kill(engine, SIGKILL); }},
      {"stopped", [](ZozState& zoz, pid_t) { zoz.stop_agent_engines(); }},
  };
  for (const auto& c : cases) {
    const std::string key = std::string("leftovers-") + c.name;
    auto started = call({{"method", "prompt"},
                         {"sessionKey", key},
                         {"providerId", "claude-code"},
                         {"cwd", (tree / "work").string()},
                         {"prompt", "HANG-WITH-CHILD"}});
    ASSERT_TRUE(started) << started.error();
    const pid_t engine = state->slot(false).engine->pid();
    const std::string mark = mark_of(engine);
    // The provider, once it has said which grandchild it left in its group.
    ASSERT_TRUE(eventually([&] { return said(key, "grandchild "); })) << c.name;
    const auto left = testing::processes_with_variable(kEngineMarkVariable, mark);
    ASSERT_GE(left.size(), 2u) << c.name;

    c.end(*state, engine);
    EXPECT_TRUE(eventually([&] {
      return testing::processes_with_variable(kEngineMarkVariable, mark).empty();
    })) << c.name;
    for (pid_t pid : left) {
      EXPECT_TRUE(eventually([&] { return !fs::exists("/proc/" + std::to_string(pid)); }))
          << c.name << ": " << pid << " is reaped, never left a zombie";
    }
    ASSERT_TRUE(eventually([&] { return !ended(key).empty(); })) << c.name;
    const auto events = ended(key);
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0]["outcome"]["state"], "failed") << c.name;
    EXPECT_EQ(events[0]["outcome"]["error"], "Connessione agli agenti interrotta") << c.name;
    state->stop_agent_engines();
  }
}

TEST_F(EngineLeftovers, ASessionThatEndedIsNotToldEndedAgain) {
  auto started = call({{"method", "prompt"},
                       {"sessionKey", "finished"},
                       {"providerId", "claude-code"},
                       {"cwd", (tree / "work").string()},
                       {"prompt", "hello 1"}});
  ASSERT_TRUE(started) << started.error();
  ASSERT_TRUE(call({{"method", "waitPrompt"}, {"sessionKey", "finished"}}));
  ASSERT_TRUE(eventually([&] { return ended("finished").size() == 1; }));
  auto refused = call({{"method", "prompt"},
                       {"sessionKey", "never"},
                       {"providerId", "claude-code"},
                       {"cwd", (tree / "absent").string()},
                       {"prompt", "hello"}});
  ASSERT_FALSE(refused);
  ASSERT_TRUE(call({{"method", "prompt"},
                    {"sessionKey", "hanging"},
                    {"providerId", "claude-code"},
                    {"cwd", (tree / "work").string()},
                    {"prompt", "HANG-WITH-CHILD"}}));
  ::kill(state->slot(false).engine->pid(), SIGKILL);
  // Told once the engine's end is handled.
  ASSERT_TRUE(eventually([&] { return ended("hanging").size() == 1; }));
  EXPECT_EQ(ended("finished").size(), 1u);
  EXPECT_TRUE(ended("never").empty());
}

}  // namespace
}  // namespace ruvovi::engine
