// The remote-run engine, started by the host with the session bus's address as
// ZIVIVUV_SESSION_BUS_ADDRESS, signs its provider in with the credential stored in
// the keyring. Runs under run_with_keyring.sh; the real engine program and the
// stand-in providers (which logs the variable names it got and a digest of each
// credential, never its value).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine/agent_host.hpp"
#include "engine/node_preference.hpp"
#include "engine/support/engine_harness.hpp"
#include "engine/support/folder_fixture.hpp"
#include "engine/zoz_state.hpp"

namespace ruvovi::engine {
namespace {

namespace fs = std::filesystem;

// Line breaks, quotes, a backslash and non-ASCII text; its SHA-256 below.
constexpr const char* kToken = "oat-\"line one\"\nlinea due \u00e8 \u2713 \\ end\n";
constexpr const char* kTokenDigest =
    "ab492c3c159f4734c7fcc554ce3438425d6546b150d9e67394f7cf98dd18283b";

class RemoteCredentials : public ::testing::Test {
 protected:
  RemoteCredentials() {
    // The remote-run engine looks for providers in home/.local/bin as well.
    for (auto [program, standin] :
         {std::pair{"claude", "standin_claude.mjs"}, std::pair{"copilot", "standin_copilot.mjs"}}) {
      tree.file(std::string("home/.local/bin/") + program,
                "#!/bin/sh\nSTANDIN_LOG='" + (tree / "standin.log").string() + "' exec '" +
                    RUVOVI_TEST_NODE + "' '" + RUVOVI_STANDINS_DIR + "/" + standin + "' \"$@\"\n",
                true);
    }
    tree.folder("work");
    EXPECT_TRUE(write_node_preference(tree / "home", {RUVOVI_TEST_NODE, "system"}));
    places.resource_dir = RUVOVI_REPOSITORY_DIR;
    places.source_dir = tree / "nowhere/src";
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    places.environment =
        Environment(Environment::Map{{"HOME", (tree / "home").string()},
                                     {"PATH", "/usr/bin:/bin"},
                                     {"DBUS_SESSION_BUS_ADDRESS", bus ? bus : ""}});
    harness.states.manage(state);
  }
  ~RemoteCredentials() override { state->stop_agent_engines(); }

  Result<Json> call(Json request, bool remote) {
    return harness.run(agent_host_request(harness.app, *state, std::move(request), remote));
  }
  Json prompt(const std::string& provider) {
    return {{"method", "prompt"},     {"sessionKey", provider},
            {"providerId", provider}, {"cwd", (tree / "work").string()},
            {"prompt", "hello 0"},    {"remote", true}};
  }
  std::vector<Json> starts() const {
    std::ifstream log(tree / "standin.log");
    std::vector<Json> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(Json::parse(line));
    return lines;
  }

  fixtures::FolderFixture tree;
  EnginePlaces places;
  fixtures::EngineHarness harness;
  std::shared_ptr<ZozState> state = std::make_shared<ZozState>([this](App&) { return places; });
};

TEST_F(RemoteCredentials, TheProviderGetsTheStoredTokenInItsVariableAndNoBusOrEngineVariable) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under run_with_keyring.sh";
  auto stored = call({{"method", "setClaudeCodeRemoteToken"}, {"token", kToken}}, false);
  ASSERT_TRUE(stored) << stored.error();

  auto started = call(prompt("claude-code"), true);
  ASSERT_TRUE(started) << started.error();
  auto outcome = call({{"method", "waitPrompt"}, {"sessionKey", "claude-code"}}, true);
  ASSERT_TRUE(outcome) << outcome.error();
  EXPECT_EQ(outcome->at("state"), "completed");

  const auto runs = starts();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].at("credentials"), (Json{{"CLAUDE_CODE_OAUTH_TOKEN", kTokenDigest}}));
  EXPECT_EQ(runs[0].at("zivivuv"), Json::array());
  EXPECT_EQ(runs[0].at("dbus"), Json::array());

  auto missing = call(prompt("copilot"), true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Nessuna credenziale remota per Copilot: impostala e riprova.");
  EXPECT_EQ(starts().size(), 1u) << "nothing started without a credential";
}

}  // namespace
}  // namespace ruvovi::engine
