#include "workspace/workspace_commands.hpp"

#include "engine/forwarded_command.hpp"
#include "workspace/task_dependency_source.hpp"

namespace ruvovi::workspace {
namespace {

using engine::flag_arg;
using engine::ForwardedArg;
using engine::ForwardedCommand;
using engine::input_as_local_request;
using engine::map_or_null_arg;
using engine::optional_arg;
using engine::secret_text_arg;
using engine::text_arg;
using engine::value_arg;

ForwardedArg optional_text(std::string key) { return optional_arg<std::string>(std::move(key)); }
ForwardedArg optional_flag(std::string key, bool when_absent = false) {
  return optional_arg<bool>(std::move(key), Json(when_absent));
}
ForwardedArg optional_value(std::string key) { return optional_arg<Json>(std::move(key)); }

// Absent or null is the empty list; elements are sent re-encoded as objects.
ForwardedArg dependency_list_arg(std::string key) {
  return {key, [key](const Args& args) -> Result<std::optional<Json>> {
            auto value = args.optional<Json>(key);
            if (!value) return fail(value.error());
            auto list = decode_dependency_list(value->value_or(Json()));
            if (!list) return fail(args.wrap(key, list.error()));
            return std::optional<Json>(std::move(*list));
          }};
}

std::vector<ForwardedCommand> project_run_commands() {
  return {
      {"detect_project_run", "detectProjectRun", {text_arg("cwd")}, {}},
      {"start_project_run",
       "startProjectRun",
       {text_arg("cwd"), optional_text("taskId"), optional_flag("forceRestart"),
        optional_text("command"), optional_flag("previewReady")},
       {}},
      {"get_project_run", "getProjectRun", {text_arg("cwd")}, {}},
      {"stop_project_run", "stopProjectRun", {text_arg("cwd")}, {}},
      {"run_plan_check",
       "runPlanCheck",
       {text_arg("cwd"), text_arg("kind"), text_arg("command"), text_arg("sessionKey")},
       {}},
  };
}

std::vector<ForwardedCommand> repository_commands() {
  return {
      {"git_ensure_repo", "gitEnsureRepo", {text_arg("cwd"), flag_arg("initialize")}, {}},
      {"git_snapshot", "gitSnapshot", {text_arg("cwd")}, {}},
      {"git_branch_snapshot",
       "gitBranchSnapshot",
       {text_arg("cwd"), text_arg("branch"), optional_text("base"), optional_text("taskId"),
        optional_flag("fetchRemote")},
       {}},
      {"git_zivivuv_tree",
       "gitZivivuvTree",
       {text_arg("cwd"), optional_flag("fetchRemote", true)},
       {}},
      {"git_create_branch",
       "gitCreateBranch",
       {text_arg("cwd"), text_arg("branch"), text_arg("base")},
       {}},
      {"git_checkout_branch", "gitCheckoutBranch", {text_arg("cwd"), text_arg("branch")}, {}},
      {"git_delete_branch", "gitDeleteBranch", {text_arg("cwd"), text_arg("branch")}, {}},
  };
}

std::vector<ForwardedCommand> task_branch_commands() {
  return {
      {"git_push_branch",
       "gitPushBranch",
       {text_arg("cwd"), text_arg("branch"), optional_flag("dropLocal"), optional_flag("isolated"),
        optional_text("authorName"), optional_text("authorEmail")},
       {}},
      {"git_sync_branch",
       "gitSyncBranch",
       {text_arg("cwd"), text_arg("branch"), optional_text("authorName"),
        optional_text("authorEmail")},
       {}},
      {"git_sync_pushed_task_branch",
       "gitSyncPushedTaskBranch",
       {text_arg("cwd"), text_arg("branchName"), text_arg("taskId")},
       {}},
      {"git_preview_branch",
       "gitPreviewBranch",
       {text_arg("cwd"), text_arg("branch"), optional_text("base"), optional_text("sourceCommit"),
        optional_text("authorName"), optional_text("authorEmail")},
       {}},
      {"git_finish_task_branch",
       "gitFinishTaskBranch",
       {text_arg("cwd"), text_arg("baseBranch"), text_arg("commitMessage"),
        optional_text("authorName"), optional_text("authorEmail"), optional_flag("isolated")},
       {}},
      {"cleanup_task_worktree",
       "cleanupTaskWorktree",
       {text_arg("cwd"), text_arg("taskId"), optional_flag("force")},
       {}},
      {"git_prepare_task_branch",
       "gitPrepareTaskBranch",
       {text_arg("cwd"), text_arg("branchName"), optional_text("baseBranch"),
        optional_text("taskId"), optional_flag("isolated"), optional_flag("requireExisting"),
        optional_text("taskHeadCommit"), dependency_list_arg("dependencyBranches"),
        optional_flag("allowConflictResolution"), optional_value("dependencyResolution"),
        optional_text("authorName"), optional_text("authorEmail")},
       {}},
  };
}

std::vector<ForwardedCommand> merge_and_release_commands() {
  return {
      {"git_merge_branches",
       "gitMergeBranches",
       {text_arg("cwd"), text_arg("source"), text_arg("target"), optional_flag("deleteSource"),
        optional_value("columnMerge"), optional_flag("pushTarget"), optional_text("authorName"),
        optional_text("authorEmail"), optional_flag("isolated"), optional_value("expectedHeads"),
        optional_text("changelogBranch"), optional_value("changelogTasks")},
       {}},
      {"git_project_release",
       "gitProjectRelease",
       {text_arg("cwd"), text_arg("branch"), text_arg("action"), optional_flag("changelogEnabled"),
        optional_value("changelogTasks"), optional_text("version"), optional_arg<Usize>("offset"),
        optional_text("expectedHead"), optional_text("authorName"), optional_text("authorEmail")},
       {}},
  };
}

std::vector<ForwardedCommand> mcp_commands() {
  return {
      {"mcp_list_credentials",
       "mcpListCredentials",
       {text_arg("accountId"), optional_text("projectId")},
       {}},
      // The found kind only for `secret`: its value must not reach a text.
      {"mcp_set_credential",
       "mcpSetCredential",
       {text_arg("accountId"), text_arg("serverId"), optional_text("projectId"), text_arg("key"),
        secret_text_arg("secret")},
       {}},
      {"mcp_delete_credential",
       "mcpDeleteCredential",
       {text_arg("accountId"), text_arg("serverId"), optional_text("projectId"), text_arg("key")},
       {}},
      {"mcp_list_oauth", "mcpListOAuth", {}, {}},
      {"mcp_login", "mcpLogin", {map_or_null_arg("input")}, input_as_local_request},
      {"mcp_forget_server_credentials", "mcpForgetServerCredentials", {text_arg("serverId")}, {}},
      {"mcp_list_tools",
       "mcpListTools",
       {text_arg("cwd"), value_arg("servers"), text_arg("accountId"), optional_text("projectId")},
       {}},
      {"mcp_call", "mcpCall", {map_or_null_arg("input")}, input_as_local_request},
  };
}

}  // namespace

std::vector<CommandRow> workspace_command_rows() {
  std::vector<CommandRow> rows;
  rows.push_back(engine::forwarded_row({"zoz_isolation_status", "isolationStatus", {}, {}}));
  for (auto group : {project_run_commands, repository_commands, task_branch_commands,
                     merge_and_release_commands, mcp_commands}) {
    for (ForwardedCommand& command : group()) rows.push_back(engine::forwarded_row(command));
  }
  return rows;
}

}  // namespace ruvovi::workspace
