#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <iterator>
#include <numeric>
#include <thread>

#include "engine/agent_host.hpp"
#include "engine/engine_commands.hpp"
#include "engine/node_preference.hpp"
#include "engine/support/engine_harness.hpp"
#include "engine/support/folder_fixture.hpp"
#include "engine/support/proc_files.hpp"
#include "engine/zoz_state.hpp"
#include "platform/process_runner.hpp"

namespace ruvovi::engine {
namespace {

namespace fs = std::filesystem;
using fixtures::EngineHarness;
using fixtures::FolderFixture;
using namespace std::chrono_literals;

// Whether a child of this process has ended within two seconds, leaving it unreaped
// for the host (a zombie leader whose threads still exit is not waitable yet).
bool ended_unreaped(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    siginfo_t info{};
    if (::waitid(P_PID, pid, &info, WEXITED | WNOWAIT | WNOHANG) == 0 && info.si_pid == pid) {
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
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
    // Not in name order: children must get the order given.
    places.environment = Environment(Environment::Map{{"LC_ALL", "C"},
                                                      {"HOME", (tree / "home").string()},
                                                      {"PATH", "/usr/bin:/bin"},
                                                      {"SECRET_TOKEN", "do-not-pass"}});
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
  EXPECT_TRUE(testing::eventually_ended(before));
}

TEST_F(EngineHost, AWriteToAnEngineThatClosedItsInputFailsAndEmptiesTheSlot) {
  EXPECT_EQ(call({{"method", "closeInput"}}), Json("closed"));
  const pid_t closed = state->slot(false).engine->pid();
  EXPECT_EQ(call({{"method", "pid"}}).error(), "Connessione agli agenti interrotta");
  EXPECT_EQ(state->slot(false).engine, nullptr);
  EXPECT_TRUE(testing::eventually_ended(closed));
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
  EXPECT_TRUE(testing::process_ended(engine)) << "reaped before stop returns";
  EXPECT_TRUE(testing::eventually_ended(sleeper->get<pid_t>())) << "the engine's group is killed";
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

  // The environment blocks exactly as the children received them.
  auto remote_env = call({{"method", "environ"}}, true);
  ASSERT_TRUE(remote_env);
  const std::string node_folder = fs::path(RUVOVI_TEST_NODE).parent_path().string();
  EXPECT_EQ(*remote_env, (Json{"LC_ALL=C", "HOME=" + (tree / "home").string(),
                               "PATH=" + node_folder + ":/usr/local/bin:/usr/bin:/bin",
                               "ZIVIVUV_REMOTE_RUN=1"}));
  auto local_env = call({{"method", "environ"}});
  ASSERT_TRUE(local_env);
  ASSERT_EQ(local_env->size(), 4u) << *local_env;
  EXPECT_EQ((*local_env)[0], "LC_ALL=C");
  EXPECT_EQ((*local_env)[1], "HOME=" + (tree / "home").string());
  EXPECT_TRUE(
      (*local_env)[2].get<std::string>().starts_with("PATH=" + node_folder + ":/opt/homebrew/bin:"))
      << "PATH replaced in its place";
  EXPECT_EQ((*local_env)[3], "SECRET_TOKEN=do-not-pass");
  EXPECT_EQ(call({{"method", "cwd"}}), Json(fs::canonical(tree / "res/runtime/zoz-app").string()));
}

TEST_F(EngineHost, AFloodOfStandardErrorNeverBlocksTheEngine) {
  EXPECT_EQ(call({{"method", "flood"}, {"kib", 512}}), Json("flooded"));
  EXPECT_LE(state->slot(false).engine->stderr_text().size(), kStderrTailBytes);
}

// The numbers of the "events" method's events the shell has been given so far.
std::vector<int> numbered_events(std::size_t* bytes = nullptr) {
  std::vector<int> numbers;
  for (const auto& event : fixtures::shared_shell().events_named("zoz-event")) {
    const Json payload = Json::parse(event.payload_json, nullptr, false);
    if (!payload.is_object() || !payload.contains("pad")) continue;
    numbers.push_back(payload["n"].get<int>());
    if (bytes) *bytes += event.payload_json.size();
  }
  return numbers;
}

TEST_F(EngineHost, EventsWaitInThePipeWhileThePagesHaveNotRunThem) {
  auto& shell = fixtures::shared_shell();
  const std::size_t earlier = numbered_events().size();
  shell.stop_pages();
  auto sent = harness.start(agent_host_request(
      harness.app, *state, {{"method", "events"}, {"count", 20000}, {"bytes", 1000}}, false));
  for (int i = 0; i < 400 && numbered_events().size() <= earlier; ++i)
    std::this_thread::sleep_for(50ms);
  ASSERT_GT(numbered_events().size(), earlier);
  std::this_thread::sleep_for(300ms);
  std::size_t held = 0;
  numbered_events(&held);
  EXPECT_LE(held, kPageBudgetBytes + kReadBytes + 1100)
      << "what the pages have not run stays in the pipe";
  EXPECT_EQ(sent.wait_for(0s), std::future_status::timeout);

  shell.run_pages();
  ASSERT_EQ(sent.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(sent.get(), Json("sent"));
  const std::vector<int> numbers = numbered_events();
  std::vector<int> expected(20000);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(std::vector<int>(numbers.begin() + static_cast<long>(earlier), numbers.end()),
            expected);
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

TEST_F(EngineHost, AnEngineThatEndsByItselfTakesItsChildrenAlong) {
  // Each engine leaves a marked grandchild in its group and exits; the restart
  // by the next request, then the stop at quitting, must leave none of them.
  const std::string marker = "engine-grandchild-" + std::to_string(::getpid());
  auto marked = [&](const std::string& round) {
    return testing::processes_with_variable("RUVOVI_TEST_MARKER", marker + round);
  };
  for (const std::string round : {"-restart", "-quit"}) {
    auto ended = call({{"method", "spawnMarkedAndExit"}, {"marker", marker + round}});
    ASSERT_TRUE(ended) << ended.error();
    EXPECT_EQ(marked(round).size(), 1u) << round;
    ASSERT_TRUE(ended_unreaped(ended->get<pid_t>()));
    if (round == "-restart") {
      EXPECT_NE(engine_pid(), ended->get<pid_t>());
    } else {
      state->stop_agent_engines();
    }
    for (int i = 0; i < 100 && !marked(round).empty(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(marked(round), std::vector<pid_t>{}) << round;
  }
}

TEST_F(EngineHost, StoppingDoesNotWaitBehindAWriteToAStuckEngine) {
  const pid_t engine = call({{"method", "stuck"}})->get<pid_t>();
  const auto pending = state->slot(false).engine->pending();
  // Far more than a pipe holds: this write blocks, holding the slot, until it fails.
  auto blocked = harness.start(agent_host_request(
      harness.app, *state, {{"method", "echo"}, {"fill", std::string(256 * 1024, 'x')}}, false));
  // Its reply slot is recorded, under the slot's lock, just before the write.
  for (int i = 0; i < 1000 && pending->size() == 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(pending->size(), 1u);
  std::this_thread::sleep_for(100ms);
  ASSERT_EQ(blocked.wait_for(0ms), std::future_status::timeout);

  auto stopping = std::async(std::launch::async, [this] { state->stop_agent_engines(); });
  // Behind the write the stop would wait until the kill below.
  const bool stopped = stopping.wait_for(10s) == std::future_status::ready;
  if (!stopped) ::kill(-engine, SIGKILL);  // lets the write fail, so the test can end
  EXPECT_TRUE(stopped) << "the stop waited behind the write";
  stopping.wait();
  EXPECT_TRUE(testing::process_ended(engine));
  EXPECT_EQ(blocked.get().error(), "Connessione agli agenti interrotta");
  EXPECT_EQ(state->slot(false).engine, nullptr);
}

TEST_F(EngineHost, QuittingEndsTheProbeRunningWaitsForNoStartAndProbesNoFurtherRuntime) {
  // Runtimes that never answer their version probe, given an hour each: only the quit
  // can end the one running.
  const auto hour_probe = [](const fs::path& node, std::stop_token stop) {
    return answered_text(run_with_timeout(node, {"-v"}, 1h, std::move(stop)));
  };
  auto quitting = std::make_shared<ZozState>([this](App&) { return places; }, hour_probe);
  const fs::path probes = tree / "probes";
  const std::string slow = "#!/bin/sh\necho $$ >> '" + probes.string() + "'\nexec sleep 3600\n";
  std::string path;
  for (const std::string folder : {"slow/a", "slow/b", "slow/c", "slow/d"}) {
    tree.file(folder + "/node", slow, true);
    path += (path.empty() ? "" : ":") + (tree / folder).string();
  }
  places.environment = places.environment.with("PATH", path);
  places.system_root = tree.folder("root");
  auto probe_count = [&] {
    std::ifstream in(probes);
    return std::count(std::istreambuf_iterator<char>(in), {}, '\n');
  };

  auto starting =
      harness.start(agent_host_request(harness.app, *quitting, {{"method", "pid"}}, false));
  for (int i = 0; i < 500 && probe_count() == 0; ++i) std::this_thread::sleep_for(20ms);
  ASSERT_EQ(probe_count(), 1);
  quitting->quit_agent_engines();
  EXPECT_EQ(probe_count(), 1) << "the quit waited for the search";
  ASSERT_EQ(starting.wait_for(60s), std::future_status::ready) << "the probe outlived the quit";
  EXPECT_EQ(starting.get().error(), "Connessione agli agenti interrotta");
  EXPECT_EQ(probe_count(), 1) << "a runtime was probed after the quit";
  pid_t probed = 0;
  std::ifstream(probes) >> probed;
  EXPECT_TRUE(testing::eventually_ended(probed)) << "the probe's program was left running";
  EXPECT_EQ(quitting->slot(false).engine, nullptr);
  EXPECT_EQ(
      harness.run(agent_host_request(harness.app, *quitting, {{"method", "pid"}}, false)).error(),
      "Connessione agli agenti interrotta");
}

TEST_F(EngineHost, DescriptorsInheritedWithoutCloseOnExecReachNoEngine) {
  const auto inherited = tree.file("inherited", "x");
  // As a launcher leaves one: open without close-on-exec before the engines start.
  const UniqueFd leaked(::open(inherited.c_str(), O_RDONLY));
  ASSERT_TRUE(leaked);
  for (bool remote : {false, true}) {
    const auto open = testing::open_descriptors(engine_pid(remote));
    ASSERT_FALSE(open.empty());
    for (const auto& [fd, target] : open) EXPECT_NE(target, inherited.string()) << fd;
  }
}

TEST_F(EngineHost, ALongLineGivesItsMemoryBack) {
  EXPECT_EQ(call({{"method", "longLine"}, {"bytes", 1024}}), Json("long"));
  const long before = testing::resident_kib();
  EXPECT_EQ(call({{"method", "longLine"}, {"bytes", 256 << 20}}), Json("long"));
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(call({{"method", "longLine"}, {"bytes", 10}}), Json("long"));
  const long after = testing::resident_kib();
  EXPECT_LT(after - before, 24 * 1024) << before << " KiB before, " << after << " KiB after";
}

TEST_F(EngineHost, RemoteSessionsAreRecordedByExactKey) {
  // Keys one byte apart (case, spaces, a NUL, composed or decomposed é, empty) are
  // different sessions; they are recorded from threads of their own.
  const std::vector<std::string> keys = {
      "s1", "S1", "s1 ", " s1", std::string("s1\0x", 4), "caf\xC3\xA9", "cafe\xCC\x81", ""};
  std::vector<std::thread> writers;
  for (const auto& key : keys) {
    writers.emplace_back([&] { state->record_remote_session(key, true); });
  }
  for (auto& writer : writers) writer.join();
  for (const auto& key : keys) EXPECT_TRUE(state->is_remote_session(key)) << key;
  for (const char* other : {"s", "s1x", "cafe", "caf"}) {
    EXPECT_FALSE(state->is_remote_session(other)) << other;
  }
  state->record_remote_session("s1", false);
  EXPECT_FALSE(state->is_remote_session("s1"));
  for (std::size_t i = 1; i < keys.size(); ++i) EXPECT_TRUE(state->is_remote_session(keys[i]));
  state->record_remote_session("s1", false);
  EXPECT_FALSE(state->is_remote_session("s1")) << "ending an ended session changes nothing";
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
