// The Node choice and Node status commands over a fixture home: the preference
// file byte for byte after each call, and the engines they stop.
#include <gtest/gtest.h>

#include "command_caller.hpp"
#include "desktop/environment/desktop_env_commands.hpp"
#include "engine/agent_host.hpp"
#include "engine/node_preference.hpp"
#include "engine/support/engine_harness.hpp"
#include "engine/support/fake_installation.hpp"
#include "engine/support/proc_files.hpp"
#include "engine/zoz_state.hpp"

namespace ruvovi::testing {
namespace {

namespace fs = std::filesystem;

// The engine host's installation with the stand-in engine, and the commands over it.
class NodeChoice : public ::testing::Test {
 protected:
  NodeChoice() {
    install.places.system_root = install.tree / "sys";
    harness.states.manage(zoz);
  }
  ~NodeChoice() override { zoz->stop_agent_engines(); }

  std::string call(const std::string& name, Json args) {
    return answer_text(start_call(dispatcher, name, std::move(args), "main"));
  }
  pid_t engine_pid(bool remote) {
    auto pid =
        harness.run(engine::agent_host_request(harness.app, *zoz, {{"method", "pid"}}, remote));
    EXPECT_TRUE(pid) << pid.error();
    return pid ? pid->get<pid_t>() : -1;
  }
  fs::path home() const { return install.tree / "home"; }
  std::optional<std::string> preference_file() const {
    std::ifstream in(engine::node_preference_file(home()), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string at_home(std::string text) const {
    for (auto at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1)) {
      text.replace(at, 1, install.tree.root().string());
    }
    return text;
  }

  engine::fixtures::FakeInstallation install{RUVOVI_FAKE_ENGINE, RUVOVI_TEST_NODE};
  engine::fixtures::EngineHarness harness;
  std::shared_ptr<engine::ZozState> zoz =
      std::make_shared<engine::ZozState>([this](App&) { return install.places; });
  Dispatcher dispatcher{harness.app, desktop_env::desktop_env_command_rows(
                                         {[this](App&) { return install.places; }})};
};

struct ChoiceCase {
  const char* command;
  Json args;
  std::optional<std::string> before;  // "@" is the fixture's folder
  std::string answer;                 // a status's first key, or "error: " and the text
  std::optional<std::string>
      after;  // byte for byte (a refused call leaves `before`); none: no file
};

const std::string kBundled = "{\n  \"preference\": \"bundled\"\n}";
const std::string kStored = R"({"path":"/kept/node","preference":"system"})";
const std::string kStoredFile = "{\n  \"path\": \"/kept/node\",\n  \"preference\": \"system\"\n}";
const std::string kNodeStatus = R"({"bundledPath")";
const std::string kEnvStatus = R"({"docker")";
const std::string kInvalid = "error: Scelta Node non valida.";

const ChoiceCase kChoices[] = {
    {"zoz_set_node_path", {{"path", nullptr}}, kStored, kNodeStatus, kBundled},
    {"zoz_set_node_path", Json::object(), kStored, kNodeStatus, kBundled},
    {"zoz_set_node_path", {{"path", ""}}, std::nullopt, kNodeStatus, kBundled},
    {"zoz_set_node_path", {{"path", " \t\u3000 "}}, kStored, kNodeStatus, kBundled},
    {"zoz_set_node_path",
     {{"path", "  @/picked  "}},
     kStored,
     kNodeStatus,
     "{\n  \"path\": \"@/picked/bin/node\",\n  \"preference\": \"system\"\n}"},
    {"zoz_set_node_path", {{"path", "~"}}, kStored, "error: File non trovato: @/home", kStored},
    {"zoz_set_node_path",
     {{"path", "@/none/node"}},
     std::nullopt,
     "error: File non trovato: @/none/node",
     std::nullopt},
    {"zoz_set_node_path",
     {{"path", 5}},
     kStored,
     "error: invalid args `path` for command `zoz_set_node_path`: invalid type: integer `5`, "
     "expected a string",
     kStored},
    {"desktop_env_choose_node", {{"preference", "Bundled"}}, kStored, kInvalid, kStored},
    {"desktop_env_choose_node", {{"preference", " bundled"}}, kStored, kInvalid, kStored},
    {"desktop_env_choose_node", {{"preference", ""}}, std::nullopt, kInvalid, std::nullopt},
    {"desktop_env_choose_node", Json::object(), kStored,
     "error: invalid args `preference` for command `desktop_env_choose_node`: command "
     "desktop_env_choose_node missing required key preference",
     kStored},
    {"desktop_env_choose_node",
     {{"preference", "system"}, {"path", "  /no/such/node \n"}},
     std::nullopt,
     kEnvStatus,
     "{\n  \"path\": \"/no/such/node\",\n  \"preference\": \"system\"\n}"},
    {"desktop_env_choose_node",
     {{"preference", "system"}},
     R"({"path":"/kept/node","preference":"bundled"})",
     kEnvStatus,
     kStoredFile},
    {"desktop_env_choose_node",
     {{"preference", "bundled"}, {"path", "@/picked"}},
     kStored,
     kEnvStatus,
     kBundled},
};

TEST_F(NodeChoice, EachCallLeavesThePreferenceFileAsItSays) {
  install.tree.file("picked/bin/node", "#!/bin/sh\necho v22.3.0\n", true);
  install.tree.file("picked/node", "", true);  // the one in bin comes first
  for (const ChoiceCase& c : kChoices) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
    std::error_code ignored;
    fs::remove(engine::node_preference_file(home()), ignored);
    if (c.before) install.tree.file("home/.rovidarari/zoz/node.json", at_home(*c.before));
    const std::string answer = call(c.command, Json::parse(at_home(c.args.dump())));
    EXPECT_TRUE(answer.starts_with(at_home(c.answer))) << answer;
    EXPECT_EQ(preference_file(), c.after ? std::optional(at_home(*c.after)) : std::nullopt);
  }
}

TEST_F(NodeChoice, AFailedSaveRejectsAndLeavesTheEnginesRunning) {
  const pid_t local = engine_pid(false);
  const pid_t remote = engine_pid(true);
  fs::remove_all(home() / ".rovidarari");
  install.tree.file("home/.rovidarari", "a file, not a folder");
  for (const auto& [name, args] :
       {std::pair<std::string, Json>{"zoz_set_node_path", {{"path", nullptr}}},
        {"desktop_env_choose_node", {{"preference", "system"}}}}) {
    EXPECT_EQ(call(name, args), "error: Not a directory (os error 20)") << name;
  }
  EXPECT_EQ(engine_pid(false), local);
  EXPECT_EQ(engine_pid(true), remote);
}

TEST_F(NodeChoice, TheNextRequestStartsTheEnginesOnTheNewRuntime) {
  const pid_t local = engine_pid(false);
  const pid_t remote = engine_pid(true);
  install.tree.folder("other/bin");
  fs::create_symlink(RUVOVI_TEST_NODE, install.tree / "other/bin/node");
  const std::string status =
      call("zoz_set_node_path", {{"path", (install.tree / "other").string()}});
  const std::string chosen = (install.tree / "other/bin/node").string();
  EXPECT_NE(status.find(R"("path":")" + chosen + R"(")"), std::string::npos) << status;
  EXPECT_NE(status.find(R"("source":"custom")"), std::string::npos) << status;
  EXPECT_TRUE(eventually_ended(local));
  EXPECT_TRUE(eventually_ended(remote));

  // Each engine's PATH begins with the folder of the runtime it was started with.
  for (bool on_remote : {false, true}) {
    EXPECT_NE(engine_pid(on_remote), on_remote ? remote : local);
    auto env =
        harness.run(engine::agent_host_request(harness.app, *zoz, {{"method", "env"}}, on_remote));
    ASSERT_TRUE(env) << env.error();
    const std::string path = env->value("PATH", "");
    EXPECT_TRUE(path.starts_with((install.tree / "other/bin").string() + ":")) << path;
  }
}

}  // namespace
}  // namespace ruvovi::testing
