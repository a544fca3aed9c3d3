// The workspace commands through the dispatcher, against the stand-in engine that
// answers with the raw request line it received.
#include "workspace/workspace_commands.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/outside_json.hpp"
#include "engine/support/echo_engine_commands.hpp"

namespace ruvovi::workspace {
namespace {

using engine::fixtures::Case;

class WorkspaceCommands : public engine::fixtures::EchoEngineCommands {
 protected:
  WorkspaceCommands() : EchoEngineCommands(workspace_command_rows()) {}

  void expect_all(const std::vector<Case>& cases) {
    for (const auto& each : cases) {
      EXPECT_EQ(invoke(each.command, each.args), each.expected) << each.command << " " << each.args;
    }
  }
  // Arguments as the page's text, for numbers the JSON reader holds in their own way.
  static Json text(const char* json) { return *parse_outside_json(json); }
  static std::string rejected(const char* command, const char* key, const std::string& error) {
    return std::string("error: invalid args `") + key + "` for command `" + command + "`: " + error;
  }
  static std::string missing(const char* command, const char* key) {
    return rejected(command, key,
                    std::string("command ") + command + " missing required key " + key);
  }
};

TEST_F(WorkspaceCommands, EveryCommandSendsItsRequestWithItsDefaults) {
  const std::
      vector<Case>
          cases =
              {
                  {"zoz_isolation_status", Json::object(),
                   R"(local {"id":"ID","method":"isolationStatus"})"},
                  {"zoz_isolation_status",
                   {{"cwd", "/w"}, {"method", "x"}},
                   R"(local {"id":"ID","method":"isolationStatus"})"},
                  {"zoz_isolation_status", Json::array({1}),
                   R"(local {"id":"ID","method":"isolationStatus"})"},
                  {"detect_project_run",
                   {{"cwd", "/nowhere"}, {"x", 1}},
                   R"(local {"cwd":"/nowhere","id":"ID","method":"detectProjectRun"})"},
                  {"start_project_run",
                   {{"cwd", ""}},
                   R"(local {"command":null,"cwd":"","forceRestart":false,"id":"ID","method":"startProjectRun","previewReady":false,"taskId":null})"},
                  {"start_project_run",
                   {{"cwd", "/w"},
                    {"taskId", ""},
                    {"forceRestart", nullptr},
                    {"command", "npm run dev"},
                    {"previewReady", true}},
                   R"(local {"command":"npm run dev","cwd":"/w","forceRestart":false,"id":"ID","method":"startProjectRun","previewReady":true,"taskId":""})"},
                  {"get_project_run",
                   {{"cwd", "/w"}},
                   R"(local {"cwd":"/w","id":"ID","method":"getProjectRun"})"},
                  {"stop_project_run",
                   {{"cwd", "/w"}},
                   R"(local {"cwd":"/w","id":"ID","method":"stopProjectRun"})"},
                  {"run_plan_check",
                   {{"cwd", "/w"}, {"kind", ""}, {"command", "make"}, {"sessionKey", "s"}},
                   R"(local {"command":"make","cwd":"/w","id":"ID","kind":"","method":"runPlanCheck","sessionKey":"s"})"},
                  {"git_ensure_repo",
                   {{"cwd", "/w"}, {"initialize", false}},
                   R"(local {"cwd":"/w","id":"ID","initialize":false,"method":"gitEnsureRepo"})"},
                  {"git_snapshot",
                   {{"cwd", "/w"}, {"branch", "b"}, {"fetchRemote", true}},
                   R"(local {"cwd":"/w","id":"ID","method":"gitSnapshot"})"},
                  {"git_branch_snapshot",
                   {{"cwd", "/w"}, {"branch", "b"}},
                   R"(local {"base":null,"branch":"b","cwd":"/w","fetchRemote":false,"id":"ID","method":"gitBranchSnapshot","taskId":null})"},
                  {"git_branch_snapshot",
                   {{"cwd", "/w"}, {"branch", "b"}, {"base", ""}, {"fetchRemote", nullptr}},
                   R"(local {"base":"","branch":"b","cwd":"/w","fetchRemote":false,"id":"ID","method":"gitBranchSnapshot","taskId":null})"},
                  {"git_branch_snapshot",
                   {{"cwd", "/w"}, {"branch", "b"}, {"taskId", "t"}, {"fetchRemote", true}},
                   R"(local {"base":null,"branch":"b","cwd":"/w","fetchRemote":true,"id":"ID","method":"gitBranchSnapshot","taskId":"t"})"},
                  {"git_zivivuv_tree",
                   {{"cwd", "/w"}},
                   R"(local {"cwd":"/w","fetchRemote":true,"id":"ID","method":"gitZivivuvTree"})"},
                  {"git_zivivuv_tree",
                   {{"cwd", "/w"}, {"fetchRemote", nullptr}},
                   R"(local {"cwd":"/w","fetchRemote":true,"id":"ID","method":"gitZivivuvTree"})"},
                  {"git_zivivuv_tree",
                   {{"cwd", "/w"}, {"fetchRemote", false}},
                   R"(local {"cwd":"/w","fetchRemote":false,"id":"ID","method":"gitZivivuvTree"})"},
                  {"git_create_branch",
                   {{"cwd", "/w"}, {"branch", "-D"}, {"base", "main"}},
                   R"(local {"base":"main","branch":"-D","cwd":"/w","id":"ID","method":"gitCreateBranch"})"},
                  {"git_checkout_branch",
                   {{"cwd", "/w"}, {"branch", "b"}, {"branchName", "c"}},
                   R"(local {"branch":"b","cwd":"/w","id":"ID","method":"gitCheckoutBranch"})"},
                  {"git_delete_branch",
                   {{"cwd", "/w"}, {"branch", "b"}},
                   R"(local {"branch":"b","cwd":"/w","id":"ID","method":"gitDeleteBranch"})"},
                  {"git_push_branch",
                   {{"cwd", "/w"}, {"branch", "b"}},
                   R"(local {"authorEmail":null,"authorName":null,"branch":"b","cwd":"/w","dropLocal":false,"id":"ID","isolated":false,"method":"gitPushBranch"})"},
                  {"git_push_branch",
                   {{"cwd", "/w"}, {"branch", "b"}, {"dropLocal", true}},
                   R"(local {"authorEmail":null,"authorName":null,"branch":"b","cwd":"/w","dropLocal":true,"id":"ID","isolated":false,"method":"gitPushBranch"})"},
                  {"git_sync_branch",
                   {{"cwd", "/w"}, {"branch", "b"}, {"authorEmail", "a@b.invalid"}},
                   R"(local {"authorEmail":"a@b.invalid","authorName":null,"branch":"b","cwd":"/w","id":"ID","method":"gitSyncBranch"})"},
                  {"git_sync_pushed_task_branch",
                   {{"cwd", "/w"}, {"branchName", "b"}, {"taskId", "t"}},
                   R"(local {"branchName":"b","cwd":"/w","id":"ID","method":"gitSyncPushedTaskBranch","taskId":"t"})"},
                  {"git_preview_branch",
                   {{"cwd", "/w"}, {"branch", "b"}},
                   R"(local {"authorEmail":null,"authorName":null,"base":null,"branch":"b","cwd":"/w","id":"ID","method":"gitPreviewBranch","sourceCommit":null})"},
                  {"git_preview_branch",
                   {{"cwd", "/w"}, {"branch", "b"}, {"base", ""}, {"sourceCommit", "abc"}},
                   R"(local {"authorEmail":null,"authorName":null,"base":"","branch":"b","cwd":"/w","id":"ID","method":"gitPreviewBranch","sourceCommit":"abc"})"},
                  {"git_finish_task_branch",
                   {{"cwd", "/w"}, {"baseBranch", "main"}, {"commitMessage", ""}},
                   R"(local {"authorEmail":null,"authorName":null,"baseBranch":"main","commitMessage":"","cwd":"/w","id":"ID","isolated":false,"method":"gitFinishTaskBranch"})"},
                  {"git_finish_task_branch",
                   {{"cwd", "/w"},
                    {"baseBranch", "main"},
                    {"commitMessage", "m"},
                    {"isolated", true}},
                   R"(local {"authorEmail":null,"authorName":null,"baseBranch":"main","commitMessage":"m","cwd":"/w","id":"ID","isolated":true,"method":"gitFinishTaskBranch"})"},
                  {"cleanup_task_worktree",
                   {{"cwd", "/w"}, {"taskId", "t"}},
                   R"(local {"cwd":"/w","force":false,"id":"ID","method":"cleanupTaskWorktree","taskId":"t"})"},
                  {"cleanup_task_worktree",
                   {{"cwd", "/w"}, {"taskId", "t"}, {"force", true}},
                   R"(local {"cwd":"/w","force":true,"id":"ID","method":"cleanupTaskWorktree","taskId":"t"})"},
                  {"git_prepare_task_branch",
                   {{"cwd", ""}, {"branchName", ""}},
                   R"(local {"allowConflictResolution":false,"authorEmail":null,"authorName":null,"baseBranch":null,"branchName":"","cwd":"","dependencyBranches":[],"dependencyResolution":null,"id":"ID","isolated":false,"method":"gitPrepareTaskBranch","requireExisting":false,"taskHeadCommit":null,"taskId":null})"},
                  {"git_prepare_task_branch",
                   {{"cwd", "/w"},
                    {"branchName", "t"},
                    {"baseBranch", "main"},
                    {"taskId", "1"},
                    {"isolated", nullptr},
                    {"requireExisting", true},
                    {"taskHeadCommit", "abc"},
                    {"dependencyBranches", nullptr},
                    {"allowConflictResolution", true},
                    {"dependencyResolution", false},
                    {"authorName", "A"},
                    {"authorEmail", "a@b.invalid"}},
                   R"(local {"allowConflictResolution":true,"authorEmail":"a@b.invalid","authorName":"A","baseBranch":"main","branchName":"t","cwd":"/w","dependencyBranches":[],"dependencyResolution":false,"id":"ID","isolated":false,"method":"gitPrepareTaskBranch","requireExisting":true,"taskHeadCommit":"abc","taskId":"1"})"},
                  {"git_merge_branches", {{"cwd", "/w"}, {"source", "s"}, {"target", "t"}}, R"(local {"authorEmail":null,"authorName":null,"changelogBranch":null,"changelogTasks":null,"columnMerge":null,"cwd":"/w","deleteSource":false,"expectedHeads":null,"id":"ID","isolated":false,"method":"gitMergeBranches","pushTarget":false,"source":"s","target":"t"})"},
                  {"git_merge_branches",
                   {{"cwd", "/w"},
                    {"source", "s"},
                    {"target", "t"},
                    {"columnMerge", false},
                    {"pushTarget", nullptr},
                    {"expectedHeads", {{"t", "abc"}, {"s", "def"}}},
                    {"changelogTasks", Json::array({{{"id", 1}}, {{"id", 2}}})}},
                   R"(local {"authorEmail":null,"authorName":null,"changelogBranch":null,"changelogTasks":[{"id":1},{"id":2}],"columnMerge":false,"cwd":"/w","deleteSource":false,"expectedHeads":{"s":"def","t":"abc"},"id":"ID","isolated":false,"method":"gitMergeBranches","pushTarget":false,"source":"s","target":"t"})"},
                  {"git_project_release",
                   {{"cwd", "/w"}, {"branch", "main"}, {"action", ""}},
                   R"(local {"action":"","authorEmail":null,"authorName":null,"branch":"main","changelogEnabled":false,"changelogTasks":null,"cwd":"/w","expectedHead":null,"id":"ID","method":"gitProjectRelease","offset":null,"version":null})"},
                  {"mcp_list_credentials",
                   {{"accountId", "a"}},
                   R"(local {"accountId":"a","id":"ID","method":"mcpListCredentials","projectId":null})"},
                  {"mcp_list_credentials",
                   {{"accountId", "a"}, {"projectId", ""}},
                   R"(local {"accountId":"a","id":"ID","method":"mcpListCredentials","projectId":""})"},
                  {"mcp_set_credential",
                   {{"accountId", "a"}, {"serverId", "s"}, {"key", "k"}, {"secret", "v"}},
                   R"(local {"accountId":"a","id":"ID","key":"k","method":"mcpSetCredential","projectId":null,"secret":"v","serverId":"s"})"},
                  {"mcp_delete_credential",
                   {{"accountId", "a"}, {"serverId", "s"}, {"projectId", "p"}, {"key", "k"}},
                   R"(local {"accountId":"a","id":"ID","key":"k","method":"mcpDeleteCredential","projectId":"p","serverId":"s"})"},
                  {"mcp_list_oauth",
                   {{"accountId", "a"}},
                   R"(local {"id":"ID","method":"mcpListOAuth"})"},
                  {"mcp_forget_server_credentials",
                   {{"serverId", "s"}},
                   R"(local {"id":"ID","method":"mcpForgetServerCredentials","serverId":"s"})"},
                  {"mcp_list_tools",
                   {{"cwd", "/w"}, {"servers", nullptr}, {"accountId", "a"}},
                   R"(local {"accountId":"a","cwd":"/w","id":"ID","method":"mcpListTools","projectId":null,"servers":null})"},
                  {"mcp_list_tools",
                   {{"cwd", "/w"},
                    {"servers", Json::array({{{"z", 1}, {"a", 2}}, "x"})},
                    {"accountId", "a"}},
                   R"(local {"accountId":"a","cwd":"/w","id":"ID","method":"mcpListTools","projectId":null,"servers":[{"a":2,"z":1},"x"]})"},
                  // `input` is the request itself: "method" and "id" are replaced.
                  {"mcp_login", {{"input", nullptr}}, R"(local {"id":"ID","method":"mcpLogin"})"},
                  {"mcp_login",
                   {{"input", {{"serverId", "s"}, {"id", 7}}}},
                   R"(local {"id":"ID","method":"mcpLogin","serverId":"s"})"},
                  {"mcp_call",
                   {{"input",
                     {{"method", "other"},
                      {"tool", "t"},
                      {"arguments", {{"b", 1}, {"a", nullptr}}}}}},
                   R"(local {"arguments":{"a":null,"b":1},"id":"ID","method":"mcpCall","tool":"t"})"},
              };
  expect_all(cases);
  std::set<std::string> covered;
  for (const auto& each : cases) covered.insert(each.command);
  EXPECT_EQ(covered.size(), 30u);
  EXPECT_EQ(workspace_command_rows().size(), 30u);
}

TEST_F(WorkspaceCommands, TheFirstBadArgumentInDecodingOrderRejectsAndNothingIsSent) {
  const std::vector<Case> cases = {
      {"detect_project_run", Json::object(), missing("detect_project_run", "cwd")},
      {"detect_project_run", {{"Cwd", "/w"}}, missing("detect_project_run", "cwd")},
      {"detect_project_run", Json::array({"/w"}), missing("detect_project_run", "cwd")},
      {"detect_project_run",
       {{"cwd", nullptr}},
       rejected("detect_project_run", "cwd", "invalid type: null, expected a string")},
      {"detect_project_run",
       {{"cwd", 5}},
       rejected("detect_project_run", "cwd", "invalid type: integer `5`, expected a string")},
      {"detect_project_run",
       {{"cwd", true}},
       rejected("detect_project_run", "cwd", "invalid type: boolean `true`, expected a string")},
      {"detect_project_run",
       {{"cwd", Json::array()}},
       rejected("detect_project_run", "cwd", "invalid type: sequence, expected a string")},
      {"detect_project_run",
       {{"cwd", Json::object()}},
       rejected("detect_project_run", "cwd", "invalid type: map, expected a string")},
      {"start_project_run", {{"forceRestart", "yes"}}, missing("start_project_run", "cwd")},
      {"start_project_run",
       {{"cwd", "/w"}, {"forceRestart", "true"}},
       rejected("start_project_run", "forceRestart",
                "invalid type: string \"true\", expected a boolean")},
      {"start_project_run",
       {{"cwd", "/w"}, {"taskId", 7}},
       rejected("start_project_run", "taskId", "invalid type: integer `7`, expected a string")},
      {"run_plan_check", {{"cwd", "/w"}, {"sessionKey", "s"}}, missing("run_plan_check", "kind")},
      {"run_plan_check",
       {{"cwd", "/w"}, {"kind", "k"}, {"command", "c"}},
       missing("run_plan_check", "sessionKey")},
      {"run_plan_check",
       {{"cwd", "/w"}, {"kind", "k"}, {"command", nullptr}, {"sessionKey", "s"}},
       rejected("run_plan_check", "command", "invalid type: null, expected a string")},
      {"git_ensure_repo", {{"cwd", "/w"}}, missing("git_ensure_repo", "initialize")},
      {"git_ensure_repo",
       {{"cwd", "/w"}, {"initialize", nullptr}},
       rejected("git_ensure_repo", "initialize", "invalid type: null, expected a boolean")},
      {"git_create_branch", {{"cwd", "/w"}, {"branch", "b"}}, missing("git_create_branch", "base")},
      {"git_create_branch",
       {{"cwd", "/w"}, {"branch", "b"}, {"base", nullptr}},
       rejected("git_create_branch", "base", "invalid type: null, expected a string")},
      {"git_create_branch", {{"branch", "b"}, {"base", 1}}, missing("git_create_branch", "cwd")},
      {"git_checkout_branch",
       {{"cwd", "/w"}, {"branchName", "b"}},
       missing("git_checkout_branch", "branch")},
      {"git_zivivuv_tree",
       {{"cwd", "/w"}, {"fetchRemote", "true"}},
       rejected("git_zivivuv_tree", "fetchRemote",
                "invalid type: string \"true\", expected a boolean")},
      {"git_push_branch",
       {{"cwd", "/w"}, {"branch", "b"}, {"dropLocal", "yes"}},
       rejected("git_push_branch", "dropLocal",
                "invalid type: string \"yes\", expected a boolean")},
      {"git_push_branch",
       {{"cwd", "/w"}, {"branchName", "b"}},
       missing("git_push_branch", "branch")},
      {"git_sync_pushed_task_branch",
       {{"cwd", "/w"}, {"branchName", "b"}},
       missing("git_sync_pushed_task_branch", "taskId")},
      {"git_sync_pushed_task_branch",
       {{"cwd", "/w"}, {"branchName", "b"}, {"taskId", nullptr}},
       rejected("git_sync_pushed_task_branch", "taskId", "invalid type: null, expected a string")},
      {"git_finish_task_branch",
       {{"cwd", "/w"}, {"baseBranch", "m"}, {"isolated", 1}},
       missing("git_finish_task_branch", "commitMessage")},
      {"git_prepare_task_branch",
       {{"cwd", "/w"}, {"dependencyBranches", 1}},
       missing("git_prepare_task_branch", "branchName")},
      {"git_prepare_task_branch",
       {{"cwd", "/w"}, {"branchName", "b"}, {"isolated", "true"}},
       rejected("git_prepare_task_branch", "isolated",
                "invalid type: string \"true\", expected a boolean")},
      {"git_merge_branches",
       {{"cwd", "/w"}, {"source", "s"}, {"deleteSource", 1}},
       missing("git_merge_branches", "target")},
      {"git_merge_branches",
       {{"cwd", "/w"}, {"source", "s"}, {"target", "t"}, {"pushTarget", 1}},
       rejected("git_merge_branches", "pushTarget",
                "invalid type: integer `1`, expected a boolean")},
      {"mcp_set_credential",
       {{"accountId", "a"}, {"serverId", "s"}},
       missing("mcp_set_credential", "key")},
      {"mcp_set_credential",
       {{"accountId", "a"}, {"serverId", "s"}, {"key", "k"}},
       missing("mcp_set_credential", "secret")},
      {"mcp_list_tools", {{"servers", 1}, {"accountId", "a"}}, missing("mcp_list_tools", "cwd")},
      {"mcp_list_tools", {{"cwd", "/w"}, {"accountId", "a"}}, missing("mcp_list_tools", "servers")},
      {"mcp_login", Json::object(), missing("mcp_login", "input")},
      {"mcp_call",
       {{"input", "text"}},
       rejected("mcp_call", "input", "invalid type: string, expected a map")},
      {"mcp_call",
       {{"input", 5}},
       rejected("mcp_call", "input", "invalid type: integer, expected a map")},
      {"mcp_login",
       {{"input", 2.5}},
       rejected("mcp_login", "input", "invalid type: floating point, expected a map")},
      {"mcp_login",
       {{"input", false}},
       rejected("mcp_login", "input", "invalid type: boolean, expected a map")},
      {"mcp_login",
       {{"input", Json::array({{{"method", "x"}}})}},
       rejected("mcp_login", "input", "invalid type: sequence, expected a map")},
  };
  expect_all(cases);
  EXPECT_FALSE(any_engine_started());
}

TEST_F(WorkspaceCommands, RawBytesFailTheFirstArgumentReadOnly) {
  const Bytes bytes = {0x7b, 0x00, 0xff};
  EXPECT_EQ(invoke("zoz_isolation_status", bytes),
            R"(local {"id":"ID","method":"isolationStatus"})");
  EXPECT_EQ(invoke("git_snapshot", bytes),
            rejected("git_snapshot", "cwd",
                     "command git_snapshot expected a value for key cwd but the IPC call used a "
                     "bytes payload"));
  EXPECT_EQ(invoke("mcp_list_oauth", bytes), R"(local {"id":"ID","method":"mcpListOAuth"})");
}

TEST_F(WorkspaceCommands, OffsetIsAnUnsigned64BitInteger) {
  const auto release = [](const char* offset) {
    return text(
        (std::string(R"({"cwd":"/w","branch":"b","action":"a","offset":)") + offset + "}").c_str());
  };
  const auto sent = [](const char* offset) {
    return std::string(
               R"(local {"action":"a","authorEmail":null,"authorName":null,"branch":"b","changelogEnabled":false,"changelogTasks":null,"cwd":"/w","expectedHead":null,"id":"ID","method":"gitProjectRelease","offset":)") +
           offset + R"(,"version":null})";
  };
  const auto refused = [](const std::string& error) {
    return rejected("git_project_release", "offset", error);
  };
  const std::vector<Case> cases = {
      {"git_project_release", release("0"), sent("0")},
      {"git_project_release", release("18446744073709551615"), sent("18446744073709551615")},
      {"git_project_release", release("null"), sent("null")},
      // The reader holds -0 as the integer 0.
      {"git_project_release", release("-0"), sent("0")},
      {"git_project_release", release("-1"),
       refused("invalid value: integer `-1`, expected usize")},
      {"git_project_release", release("-9223372036854775808"),
       refused("invalid value: integer `-9223372036854775808`, expected usize")},
      {"git_project_release", release("2.5"),
       refused("invalid type: floating point `2.5`, expected usize")},
      {"git_project_release", release("1e3"),
       refused("invalid type: floating point `1000.0`, expected usize")},
      {"git_project_release", release("18446744073709551616"),
       refused("invalid type: floating point `18446744073709551616.0`, expected usize")},
      {"git_project_release", release("\"3\""),
       refused("invalid type: string \"3\", expected usize")},
      {"git_project_release", release("[3]"), refused("invalid type: sequence, expected usize")},
  };
  expect_all(cases);
}

TEST_F(WorkspaceCommands, DependencyBranchesAreDecodedElementByElement) {
  const auto prepare = [](Json list) {
    return Json{{"cwd", "/w"}, {"branchName", "t"}, {"dependencyBranches", std::move(list)}};
  };
  const auto sent = [](const char* list) {
    return std::string(
               R"(local {"allowConflictResolution":false,"authorEmail":null,"authorName":null,"baseBranch":null,"branchName":"t","cwd":"/w","dependencyBranches":)") +
           list +
           R"(,"dependencyResolution":null,"id":"ID","isolated":false,"method":"gitPrepareTaskBranch","requireExisting":false,"taskHeadCommit":null,"taskId":null})";
  };
  const auto refused = [](const std::string& error) {
    return rejected("git_prepare_task_branch", "dependencyBranches", error);
  };
  const std::vector<Case> cases = {
      {"git_prepare_task_branch", prepare(Json::array()), sent("[]")},
      {"git_prepare_task_branch",
       prepare(Json::array({Json::array({"a", nullptr}),
                            {{"branch", "b"}, {"headCommit", "c1"}, {"extra", 1}},
                            {{"branch", ""}}})),
       sent(
           R"([{"branch":"a","headCommit":null},{"branch":"b","headCommit":"c1"},{"branch":"","headCommit":null}])")},
      // The seven texts.
      {"git_prepare_task_branch", prepare("a"),
       refused("invalid type: string \"a\", expected a sequence")},
      {"git_prepare_task_branch", prepare(Json::array({nullptr})),
       refused("invalid type: null, expected struct TaskDependencySource")},
      {"git_prepare_task_branch", prepare(Json::array({{{"headCommit", "c"}}})),
       refused("missing field `branch`")},
      {"git_prepare_task_branch", prepare(Json::array({{{"branch", 5}, {"headCommit", 6}}})),
       refused("invalid type: integer `5`, expected a string")},
      {"git_prepare_task_branch", prepare(Json::array({Json::array({"a", 6})})),
       refused("invalid type: integer `6`, expected a string")},
      {"git_prepare_task_branch", prepare(Json::array({Json::array({"a"})})),
       refused("invalid length 1, expected struct TaskDependencySource with 2 elements")},
      {"git_prepare_task_branch", prepare(Json::array({Json::array()})),
       refused("invalid length 0, expected struct TaskDependencySource with 2 elements")},
      {"git_prepare_task_branch", prepare(Json::array({Json::array({"a", nullptr, "x"})})),
       refused("invalid length 3, expected fewer elements in array")},
      // Object members in byte order of their names; an array's length last.
      {"git_prepare_task_branch", prepare(Json::array({{{"headCommit", 5}}})),
       refused("invalid type: integer `5`, expected a string")},
      {"git_prepare_task_branch", prepare(Json::array({Json::array({5, nullptr, "x"})})),
       refused("invalid type: integer `5`, expected a string")},
      {"git_prepare_task_branch", prepare(Json::array({Json::array({"a", 5, "x"})})),
       refused("invalid type: integer `5`, expected a string")},
      // The first refused element decides.
      {"git_prepare_task_branch",
       prepare(Json::array({Json::array({"a", nullptr}), true, Json::array()})),
       refused("invalid type: boolean `true`, expected struct TaskDependencySource")},
  };
  expect_all(cases);
}

TEST_F(WorkspaceCommands, AMistypedSecretNamesOnlyItsKind) {
  const Json args = {{"accountId", "a"}, {"serverId", "s"}, {"key", "k"}, {"secret", 9876543210}};
  ::testing::internal::CaptureStderr();
  const std::string outcome = invoke("mcp_set_credential", args);
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(outcome,
            rejected("mcp_set_credential", "secret", "invalid type: integer, expected a string"));
  EXPECT_EQ(errors.find("9876543210"), std::string::npos);
  for (const Json& secret : {Json{{"token", "sk-live"}}, Json::array({"sk-live"})}) {
    Json given = args;
    given["secret"] = secret;
    EXPECT_EQ(invoke("mcp_set_credential", given).find("sk-live"), std::string::npos);
  }
}

}  // namespace
}  // namespace ruvovi::workspace
