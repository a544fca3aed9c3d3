// The agent commands through the dispatcher, against the stand-in engine, which
// answers any method with the raw line it received and which engine it is.
#include <gtest/gtest.h>

#include "engine/engine_commands.hpp"
#include "engine/support/echo_engine_commands.hpp"

namespace ruvovi::engine {
namespace {

using fixtures::Case;

class AgentCommands : public fixtures::EchoEngineCommands {
 protected:
  AgentCommands() : EchoEngineCommands(engine_command_rows()) {}
};

TEST_F(AgentCommands, EveryCommandSendsItsRequestLine) {
  const std::vector<Case> cases = {
      {"zoz_prompt",
       {{"input", {{"prompt", "hi"}, {"sessionKey", "p1"}, {"method", "x"}, {"remote", false}}}},
       R"(local {"id":"ID","method":"prompt","prompt":"hi","remote":false,"sessionKey":"p1"})"},
      {"zoz_prompt", {{"input", nullptr}}, R"(local {"id":"ID","method":"prompt"})"},
      {"zoz_prompt",
       {{"input", {{"remote", true}, {"id", 9}}}},
       R"(remote {"id":"ID","method":"prompt","remote":true})"},
      {"zoz_document_workspace",
       {{"input", {{"cwd", "/w"}, {"method", "x"}}}},
       R"(local {"id":"ID","input":{"cwd":"/w","method":"x"},"method":"documentWorkspace"})"},
      {"zoz_document_workspace",
       {{"input", "text"}},
       R"(local {"id":"ID","input":"text","method":"documentWorkspace"})"},
      {"zoz_document_workspace",
       {{"input", nullptr}},
       R"(local {"id":"ID","input":null,"method":"documentWorkspace"})"},
      {"zoz_abort", {{"sessionKey", ""}}, R"(local {"id":"ID","method":"abort","sessionKey":""})"},
      {"zoz_respond_request",
       {{"sessionKey", "a"}, {"requestId", "r"}, {"answer", nullptr}, {"x", 1}},
       R"(local {"answer":null,"id":"ID","method":"respondRequest","requestId":"r","sessionKey":"a"})"},
      {"zoz_wait_prompt",
       {{"sessionKey", "a"}},
       R"(local {"id":"ID","method":"waitPrompt","sessionKey":"a"})"},
      {"zoz_office_catalog", Json::object(),
       R"(local {"id":"ID","method":"officeCatalog","providerId":null})"},
      {"zoz_office_catalog",
       {{"providerId", nullptr}},
       R"(local {"id":"ID","method":"officeCatalog","providerId":null})"},
      {"zoz_office_catalog",
       {{"providerId", ""}},
       R"(local {"id":"ID","method":"officeCatalog","providerId":""})"},
      {"zoz_prepare_office_room_image",
       {{"imageId", "x"}},
       R"(local {"id":"ID","method":"prepareOfficeRoomImage"})"},
      {"zoz_read_office_room_image",
       {{"imageId", "i"}, {"singleImage", true}},
       R"(local {"id":"ID","imageId":"i","method":"readOfficeRoomImage","singleImage":true})"},
      {"zoz_prepare_office_character_photo",
       {{"src", " a\n\"\\ "}},
       R"(local {"id":"ID","method":"prepareOfficeCharacterPhoto","src":" a\n\"\\ "})"},
      {"zoz_read_office_character_photo",
       {{"imageId", ""}},
       R"(local {"id":"ID","imageId":"","method":"readOfficeCharacterPhoto"})"},
      {"zoz_remove_office_character_photo",
       {{"imageId", "p"}},
       R"(local {"id":"ID","imageId":"p","method":"removeOfficeCharacterPhoto"})"},
      {"zoz_close_office_processes", Json::object(),
       R"(local {"id":"ID","method":"closeOfficeProcesses"})"},
      {"zoz_record_office_latency",
       {{"sample", nullptr}},
       R"(local {"id":"ID","method":"recordOfficeLatency","sample":null})"},
      {"zoz_record_office_latency",
       {{"sample", {{"ms", 3}}}},
       R"(local {"id":"ID","method":"recordOfficeLatency","sample":{"ms":3}})"},
      {"zoz_claude_remote_token_status",
       {{"token", "t"}},
       R"(local {"id":"ID","method":"claudeCodeRemoteTokenStatus"})"},
      {"zoz_set_claude_remote_token",
       {{"token", " t\n\"\\ "}},
       R"(local {"id":"ID","method":"setClaudeCodeRemoteToken","token":" t\n\"\\ "})"},
      {"zoz_remove_claude_remote_token", Json::object(),
       R"(local {"id":"ID","method":"removeClaudeCodeRemoteToken"})"},
      {"zoz_remote_credentials_status", Json::object(),
       R"(local {"id":"ID","method":"remoteCredentialsStatus"})"},
      {"zoz_remove_cursor_remote_login", Json::object(),
       R"(local {"id":"ID","method":"removeCursorRemoteLogin"})"},
      {"zoz_set_copilot_remote_token",
       {{"token", ""}},
       R"(local {"id":"ID","method":"setCopilotRemoteToken","token":""})"},
      {"zoz_remove_copilot_remote_token", Json::object(),
       R"(local {"id":"ID","method":"removeCopilotRemoteToken"})"},
      {"zoz_list_global_skills", Json::object(),
       R"(local {"id":"ID","method":"listGlobalSkills"})"},
      {"zoz_login",
       {{"providerId", "claude-code"}},
       R"(local {"id":"ID","method":"login","providerId":"claude-code","remote":false})"},
      {"zoz_login",
       {{"providerId", "c"}, {"remote", nullptr}},
       R"(local {"id":"ID","method":"login","providerId":"c","remote":false})"},
      {"zoz_login",
       {{"providerId", "c"}, {"remote", true}},
       R"(local {"id":"ID","method":"login","providerId":"c","remote":true})"},
      {"zoz_login_input",
       {{"value", "a\nb"}, {"providerId", "x"}},
       R"(local {"id":"ID","method":"loginInput","value":"a\nb"})"},
      {"zoz_cancel_login", Json::object(), R"(local {"id":"ID","method":"cancelLogin"})"},
      {"zoz_logout",
       {{"providerId", " p "}},
       R"(local {"id":"ID","method":"logout","providerId":" p "})"},
      {"zoz_set_default_model",
       {{"providerId", "p"}, {"modelId", "m"}},
       R"(local {"id":"ID","method":"setDefaultModel","modelId":"m","providerId":"p"})"},
  };
  std::set<std::string> covered;
  for (const auto& each : cases) {
    EXPECT_EQ(invoke(each.command, each.args), each.expected) << each.command << " " << each.args;
    covered.insert(each.command);
  }
  EXPECT_EQ(covered.size(), 26u);
}

TEST_F(AgentCommands, RejectionsNameTheArgumentAndStartNoEngine) {
  const std::string prompt = "error: invalid args `input` for command `zoz_prompt`: ";
  const std::vector<Case> cases = {
      {"zoz_prompt", Json::object(), prompt + "command zoz_prompt missing required key input"},
      // The found kind only: an input may hold a pasted secret.
      {"zoz_prompt", {{"input", "sk-secret"}}, prompt + "invalid type: string, expected a map"},
      {"zoz_prompt", {{"input", 5}}, prompt + "invalid type: integer, expected a map"},
      {"zoz_prompt", {{"input", -1.5}}, prompt + "invalid type: floating point, expected a map"},
      {"zoz_prompt", {{"input", true}}, prompt + "invalid type: boolean, expected a map"},
      {"zoz_prompt",
       {{"input", {{{"sessionKey", "s"}}}}},
       prompt + "invalid type: sequence, expected a map"},
      {"zoz_respond_request",
       {{"sessionKey", "a"}, {"requestId", "r"}},
       "error: invalid args `answer` for command `zoz_respond_request`: command "
       "zoz_respond_request missing required key answer"},
      {"zoz_respond_request",
       {{"sessionKey", 1}, {"answer", 1}},
       "error: invalid args `sessionKey` for command `zoz_respond_request`: invalid type: "
       "integer `1`, expected a string"},
      {"zoz_abort",
       {{"sessionKey", nullptr}},
       "error: invalid args `sessionKey` for command `zoz_abort`: invalid type: null, expected a "
       "string"},
      {"zoz_office_catalog",
       {{"providerId", 3}},
       "error: invalid args `providerId` for command `zoz_office_catalog`: invalid type: integer "
       "`3`, expected a string"},
      {"zoz_read_office_room_image",
       {{"imageId", "i"}, {"singleImage", nullptr}},
       "error: invalid args `singleImage` for command `zoz_read_office_room_image`: invalid type: "
       "null, expected a boolean"},
      {"zoz_read_office_room_image", Json::object(),
       "error: invalid args `imageId` for command `zoz_read_office_room_image`: command "
       "zoz_read_office_room_image missing required key imageId"},
      {"zoz_record_office_latency", Json::object(),
       "error: invalid args `sample` for command `zoz_record_office_latency`: command "
       "zoz_record_office_latency missing required key sample"},
      {"zoz_set_claude_remote_token",
       {{"token", 12345}},
       "error: invalid args `token` for command `zoz_set_claude_remote_token`: invalid type: "
       "integer, expected a string"},
      {"zoz_set_copilot_remote_token",
       {{"token", {{"k", "sk"}}}},
       "error: invalid args `token` for command `zoz_set_copilot_remote_token`: invalid type: "
       "map, expected a string"},
      {"zoz_set_copilot_remote_token",
       {{"token", nullptr}},
       "error: invalid args `token` for command `zoz_set_copilot_remote_token`: invalid type: "
       "null, expected a string"},
      {"zoz_login_input",
       {{"value", 42}},
       "error: invalid args `value` for command `zoz_login_input`: invalid type: integer, "
       "expected a string"},
      {"zoz_login",
       {{"providerId", "c"}, {"remote", "true"}},
       "error: invalid args `remote` for command `zoz_login`: invalid type: string \"true\", "
       "expected a boolean"},
      {"zoz_login",
       {{"providerId", "c"}, {"remote", 1}},
       "error: invalid args `remote` for command `zoz_login`: invalid type: integer `1`, "
       "expected a boolean"},
      {"zoz_login", Json::object(),
       "error: invalid args `providerId` for command `zoz_login`: command zoz_login missing "
       "required key providerId"},
      {"zoz_set_default_model", Json::object(),
       "error: invalid args `providerId` for command `zoz_set_default_model`: command "
       "zoz_set_default_model missing required key providerId"},
      {"zoz_set_default_model",
       {{"providerId", "p"}},
       "error: invalid args `modelId` for command `zoz_set_default_model`: command "
       "zoz_set_default_model missing required key modelId"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(invoke(each.command, each.args), each.expected) << each.command << " " << each.args;
  }
  EXPECT_FALSE(any_engine_started());
  EXPECT_FALSE(state->is_remote_session("s"));
}

struct Step {
  const char* command;
  Json args;
  const char* engine;  // "local", "remote", or "error" for a rejection
};

class SessionRouting : public AgentCommands {
 protected:
  void run(const std::vector<Step>& steps) {
    for (const auto& step : steps) {
      const std::string outcome = invoke(step.command, step.args);
      EXPECT_EQ(outcome.substr(0, outcome.find_first_of(" :")), step.engine)
          << step.command << " " << step.args << ": " << outcome;
    }
  }
  static Json prompt(Json input) { return {{"input", std::move(input)}}; }
  static Json key(const char* session) { return {{"sessionKey", session}}; }
};

TEST_F(SessionRouting, APromptChoosesTheEngineForItsSessionByExactKey) {
  run({
      {"zoz_prompt", prompt({{"remote", true}, {"sessionKey", "s1"}}), "remote"},
      {"zoz_wait_prompt", key("s1"), "remote"},
      {"zoz_abort", key("s1"), "remote"},
      {"zoz_respond_request", {{"sessionKey", "s1"}, {"requestId", "q"}, {"answer", 1}}, "remote"},
      {"zoz_abort", key("S1"), "local"},
      {"zoz_document_workspace", {{"input", key("s1")}}, "local"},
  });
  // A new Node choice stops both engines; the session still goes remote.
  state->stop_agent_engines();
  run({
      {"zoz_wait_prompt", key("s1"), "remote"},
      {"zoz_prompt", prompt(key("s1")), "local"},
      {"zoz_abort", key("s1"), "local"},
      {"zoz_prompt", prompt({{"remote", true}, {"sessionKey", "s2"}}), "remote"},
      {"zoz_prompt", prompt({{"remote", "true"}, {"sessionKey", "s2"}}), "local"},
      {"zoz_abort", key("s2"), "local"},
      {"zoz_prompt", prompt({{"remote", true}, {"sessionKey", "s3"}}), "remote"},
      {"zoz_prompt", prompt({{"remote", false}, {"sessionKey", "s3"}}), "local"},
      {"zoz_wait_prompt", key("s3"), "local"},
      // No text key: remote, but nothing recorded.
      {"zoz_prompt", prompt({{"remote", true}}), "remote"},
      {"zoz_prompt", prompt({{"remote", true}, {"sessionKey", 7}}), "remote"},
      {"zoz_abort", key("7"), "local"},
      {"zoz_prompt", prompt(nullptr), "local"},
  });
}

TEST_F(SessionRouting, AFailedRemoteStartStillRecordsTheSession) {
  const auto working = installation.places.resource_dir;
  installation.places.resource_dir = installation.tree / "missing";
  run({{"zoz_prompt", prompt({{"remote", true}, {"sessionKey", "s4"}}), "error"}});
  EXPECT_TRUE(state->is_remote_session("s4"));
  installation.places.resource_dir = working;
  run({{"zoz_abort", key("s4"), "remote"}});
}

}  // namespace
}  // namespace ruvovi::engine
