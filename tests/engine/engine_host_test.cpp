#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

#include <fstream>
#include <thread>

#include "engine/agent_host.hpp"
#include "engine/engine_commands.hpp"
#include "engine/node_preference.hpp"
#include "engine/support/engine_harness.hpp"
#include "engine/support/folder_fixture.hpp"
#include "engine/zoz_state.hpp"

namespace ruvovi::engine {
namespace {

namespace fs = std::filesystem;
using fixtures::EngineHarness;
using fixtures::FolderFixture;

bool process_gone(pid_t pid) {
  // Gone, or a zombie waiting for a parent that is not us.
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pid_text, name, state;
  stat >> pid_text >> name >> state;
  return state == "Z";
}

bool eventually_gone(pid_t pid) {
  for (int i = 0; i < 100 && !process_gone(pid); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return process_gone(pid);
}

// An installation in a temporary folder: the stand-in engine as the resource
// folder's engine program, and the test's Node chosen in the preference file.
class EngineHost : public ::testing::Test {
 protected:
  EngineHost() {
    tree.folder("res/runtime/zoz-app/zoz-host");
    fs::create_symlink(RUVOVI_FAKE_ENGINE, tree / "res/runtime/zoz-app/zoz-host/rpc.mjs");
    tree.file("res/runtime/zoz-app/package.json", "{}");
    choose_node(RUVOVI_TEST_NODE);
    places.resource_dir = tree / "res";
    places.source_dir = tree / "nowhere/src";
    places.environment = Environment(Environment::Map{{"HOME", (tree / "home").string()},
                                                      {"PATH", "/usr/bin:/bin"},
                                                      {"SECRET_TOKEN", "do-not-pass"},
                                                      {"LC_ALL", "C"}});
    harness.states.manage(state);
  }
  ~EngineHost() override { state->stop_agent_engines(); }

  void choose_node(const std::string& path) {
    ASSERT_TRUE(write_node_preference(tree / "home", {path, "system"}));
  }

  Result<Json> call(Json request, bool remote = false) {
    return harness.run(agent_host_request(harness.app, *state, std::move(request), remote));
  }
  pid_t engine_pid(bool remote = false) {
    auto pid = call({{"method", "pid"}}, remote);
    EXPECT_TRUE(pid) << pid.error();
    return pid ? pid->get<pid_t>() : -1;
  }

  FolderFixture tree;
  EnginePlaces places;
  EngineHarness harness;
  std::shared_ptr<ZozState> state = std::make_shared<ZozState>([this](App&) { return places; });
};

TEST_F(EngineHost, RequestLinesAreByteExactWithIncreasingIds) {
  auto first = call({{"method", "echo"}, {"b", 1}, {"A", "x\ny\"é\\"}, {"id", "mine"}});
  ASSERT_TRUE(first) << first.error();
  const std::string raw = first->at("raw");
  const auto id_at = raw.find("\"id\":\"req-");
  ASSERT_NE(id_at, std::string::npos) << raw;
  const auto id_end = raw.find('"', id_at + 6);
  const std::string id = raw.substr(id_at + 6, id_end - id_at - 6);
  EXPECT_EQ(raw, R"({"A":"x\ny\"é\\","b":1,"id":")" + id + R"(","method":"echo"})");

  auto second = call({{"method", "echo"}});
  ASSERT_TRUE(second) << second.error();
  const long number = std::stol(id.substr(4));
  EXPECT_EQ(second->at("raw"),
            R"({"id":"req-)" + std::to_string(number + 1) + R"(","method":"echo"})");
  EXPECT_EQ(call(nullptr).error(), "unknown: undefined") << "a null request still gets an id";
}

TEST_F(EngineHost, RepliesAreMatchedByIdAndFailuresKeepTheirText) {
  auto slow = harness.start(agent_host_request(
      harness.app, *state, {{"method", "later"}, {"n", 1}, {"delayMs", 300}}, false));
  auto fast = call({{"method", "later"}, {"n", 2}, {"delayMs", 0}});
  EXPECT_EQ(fast, Json(2));
  EXPECT_EQ(slow.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  EXPECT_EQ(slow.get(), Json(1));

  EXPECT_EQ(call({{"method", "fail"}, {"error", "rotto"}}).error(), "rotto");
  EXPECT_EQ(call({{"method", "fail"}}).error(), "Errore dell’agente");
}

TEST_F(EngineHost, EventsGoToEveryWebviewAndJunkIsSkipped) {
  auto answer = call({{"method", "talk"}});
  EXPECT_EQ(answer, Json("talked"));
  std::vector<std::string> payloads;
  for (const auto& event : fixtures::shared_shell().events_named("zoz-event")) {
    EXPECT_EQ(event.target, "*");
    payloads.push_back(event.payload_json);
  }
  ASSERT_GE(payloads.size(), 2u);
  auto seen = std::find_if(payloads.begin(), payloads.end(),
                           [](const std::string& p) { return p.starts_with(R"({"seen":"req-)"); });
  ASSERT_NE(seen, payloads.end());
  EXPECT_EQ(*(seen + 1), "null");
  EXPECT_EQ(std::count(payloads.begin(), payloads.end(), "\"wrong case\""), 0);
  // The engine goes on answering after the junk.
  EXPECT_TRUE(call({{"method", "pid"}}));
}

TEST_F(EngineHost, ACrashFailsWaitingRequestsWithTheLastLinesAndTheNextRequestRestarts) {
  const pid_t before = engine_pid();
  auto waiting =
      harness.start(agent_host_request(harness.app, *state, {{"method", "never"}}, false));
  auto crashed = call({{"method", "crash"}});
  ASSERT_FALSE(crashed);
  EXPECT_EQ(waiting.get(), crashed) << "every waiting request gets the same text";
  const std::string& text = crashed.error();
  EXPECT_TRUE(text.starts_with("Connessione agli agenti interrotta\nfirst words\n\xEF\xBF\xBD(\n"))
      << text;
  EXPECT_TRUE(text.ends_with("\nError: kaputt")) << text;
  EXPECT_EQ(text.find("    at "), std::string::npos);
  EXPECT_EQ(text.find("Node.js v"), std::string::npos);

  const pid_t after = engine_pid();
  EXPECT_NE(after, before);
  EXPECT_TRUE(eventually_gone(before));
}

TEST_F(EngineHost, AWriteToAnEngineThatClosedItsInputFailsAndEmptiesTheSlot) {
  EXPECT_EQ(call({{"method", "closeInput"}}), Json("closed"));
  const pid_t closed = state->slot(false).engine->pid();
  EXPECT_EQ(call({{"method", "pid"}}).error(), "Connessione agli agenti interrotta");
  EXPECT_EQ(state->slot(false).engine, nullptr);
  EXPECT_TRUE(eventually_gone(closed));
  EXPECT_NE(engine_pid(), closed);
}

TEST_F(EngineHost, StoppingAnswersWaitingRequestsAndLeavesNoProcessBehind) {
  const pid_t engine = engine_pid();
  auto sleeper = call({{"method", "spawnSleeper"}});
  ASSERT_TRUE(sleeper);
  auto waiting =
      harness.start(agent_host_request(harness.app, *state, {{"method", "never"}}, false));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  state->stop_agent_engines();
  EXPECT_EQ(state->slot(false).engine, nullptr);
  EXPECT_TRUE(process_gone(engine)) << "reaped before stop returns";
  EXPECT_TRUE(eventually_gone(sleeper->get<pid_t>())) << "the engine's group is killed";
  EXPECT_EQ(waiting.get().error(), "Connessione agli agenti interrotta");
}

TEST_F(EngineHost, ANewNodeChoiceTakesEffectAfterTheEnginesStop) {
  const pid_t engine = engine_pid();
  ASSERT_TRUE(write_node_preference(tree / "home", {std::nullopt, "bundled"}));
  EXPECT_EQ(engine_pid(), engine) << "a running engine is reused";
  state->stop_agent_engines();
  EXPECT_EQ(call({{"method", "pid"}}).error(),
            "Node di Rovidarari non trovato. Installalo da questa schermata.");
  EXPECT_EQ(state->slot(false).engine, nullptr);
}

TEST_F(EngineHost, TheTwoEnginesHaveTheirOwnProcessesAndEnvironments) {
  const pid_t local = engine_pid(false);
  const pid_t remote = engine_pid(true);
  EXPECT_NE(local, remote);

  auto remote_env = call({{"method", "env"}}, true);
  ASSERT_TRUE(remote_env);
  const std::string node_folder = fs::path(RUVOVI_TEST_NODE).parent_path().string();
  EXPECT_EQ(*remote_env, (Json{{"HOME", (tree / "home").string()},
                               {"LC_ALL", "C"},
                               {"PATH", node_folder + ":/usr/local/bin:/usr/bin:/bin"},
                               {"ZIVIVUV_REMOTE_RUN", "1"}}));
  auto local_env = call({{"method", "env"}});
  ASSERT_TRUE(local_env);
  EXPECT_EQ(local_env->at("SECRET_TOKEN"), "do-not-pass");
  EXPECT_TRUE(
      local_env->at("PATH").get<std::string>().starts_with(node_folder + ":/opt/homebrew/bin:"));
  EXPECT_FALSE(local_env->contains("ZIVIVUV_REMOTE_RUN"));
  EXPECT_EQ(call({{"method", "cwd"}}), Json(fs::canonical(tree / "res/runtime/zoz-app").string()));
}

TEST_F(EngineHost, AFloodOfStandardErrorNeverBlocksTheEngine) {
  EXPECT_EQ(call({{"method", "flood"}, {"kib", 512}}), Json("flooded"));
  EXPECT_LE(state->slot(false).engine->stderr_text().size(), kStderrTailBytes);
}

TEST_F(EngineHost, StartFailuresLeaveTheSlotEmpty) {
  fs::remove(tree / "res/runtime/zoz-app/zoz-host/rpc.mjs");
  tree.folder("res/runtime/zoz-app/zoz-host/rpc.mjs");
  EXPECT_EQ(call({{"method", "pid"}}).error(),
            "Il motore degli agenti non è incluso in questa installazione.");
  EXPECT_EQ(state->slot(false).engine, nullptr);

  fs::remove(tree / "res/runtime/zoz-app/zoz-host/rpc.mjs");
  tree.folder("res/_up_/runtime/zoz-app/zoz-host");
  fs::create_symlink(RUVOVI_FAKE_ENGINE, tree / "res/_up_/runtime/zoz-app/zoz-host/rpc.mjs");
  auto not_a_program = tree.file("plain/node", "", false);
  choose_node(not_a_program.string());
  EXPECT_EQ(call({{"method", "pid"}}).error(),
            "Impossibile avviare gli agenti: Permission denied (os error 13)");
  EXPECT_EQ(state->slot(false).engine, nullptr);

  choose_node(RUVOVI_TEST_NODE);
  EXPECT_EQ(call({{"method", "cwd"}}), Json((tree / "home").string()))
      << "no package.json two levels above the _up_ script: the home folder";
}

TEST_F(EngineHost, ManyRequestsInFlightAreAllAnswered) {
  std::vector<std::future<Result<Json>>> replies;
  for (int i = 0; i < 64; ++i) {
    replies.push_back(harness.start(agent_host_request(
        harness.app, *state, {{"method", "later"}, {"n", i}, {"delayMs", 64 - i}}, false)));
  }
  for (int i = 0; i < 64; ++i) EXPECT_EQ(replies[i].get(), Json(i));
  EXPECT_EQ(state->slot(false).engine->pending()->size(), 0u);
}

TEST_F(EngineHost, RemoteSessionsAreRecordedByExactKey) {
  state->record_remote_session("s1", true);
  EXPECT_TRUE(state->is_remote_session("s1"));
  EXPECT_FALSE(state->is_remote_session("S1"));
  state->record_remote_session("s1", false);
  EXPECT_FALSE(state->is_remote_session("s1"));
}

// The real engine program, through the command row.
TEST_F(EngineHost, CatalogCommandAnswersTheEnginesCatalog) {
  places.resource_dir = fs::path(RUVOVI_REPOSITORY_DIR);
  auto rows = engine_command_rows();
  auto row =
      std::find_if(rows.begin(), rows.end(), [](auto& r) { return r.name == "zoz_catalog"; });
  ASSERT_NE(row, rows.end());
  ASSERT_EQ(row->mode, CommandMode::Async);
  Invocation invocation{"zoz_catalog", Args("zoz_catalog", Json::object()), "main", harness.app};
  auto answer = harness.run(row->async(invocation));
  ASSERT_TRUE(answer) << answer.error();
  const Json catalog = std::get<Json>(*answer);
  EXPECT_EQ(catalog.at("engine").at("version"), "0.2.97");
  EXPECT_TRUE(catalog.at("node").at("version").get<std::string>().starts_with("v"));
  ASSERT_EQ(catalog.at("providers").size(), 3u);
  EXPECT_EQ(catalog.at("providers")[0].at("name"), "Claude Code");
}

}  // namespace
}  // namespace ruvovi::engine
