// The application's table holds only the system's command names, each with its mode.
#include "app/command_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace ruvovi {
namespace {

// Commands expected in Sync mode. The order is free, since the set sorts itself. A command added,
// removed or moved between modes must be changed here or in kAsync, along with the totals in the
// tests below.
const std::set<std::string> kSync = {
    "open_zeziza_chat",
    "take_zeziza_chat_request",
    "set_tray_status",
    "set_native_menu_labels",
    "native_calls_reset",
    "native_media_audio_level",
    "native_media_constraints",
    "native_media_enabled",
    "native_media_frame",
    "native_media_stop",
    "native_peer_close",
    "native_peer_data",
    "native_peer_mids",
    "native_peer_open",
    "available_project_directories",
    "board_drag_buttons",
    "desktop_computer_name",
    "desktop_cpu_arch",
    "desktop_notify",
    "dictation_available",
    "open_external_url",
    "open_local_path",
    "persistent_storage_compare_write",
    "persistent_storage_load",
    "persistent_storage_read",
    "persistent_storage_write",
    "start_dictation",
    "stop_dictation",
    "terminal_close",
    "terminal_resize",
    "terminal_write",
};

// Commands expected in Async mode. The same rules apply as for kSync, and no name may stand in
// both sets.
const std::set<std::string> kAsync = {
    "zoz_catalog",
    "zoz_prompt",
    "zoz_document_workspace",
    "zoz_abort",
    "zoz_respond_request",
    "zoz_wait_prompt",
    "zoz_prepare_office_room_image",
    "zoz_prepare_office_character_photo",
    "zoz_read_office_character_photo",
    "zoz_remove_office_character_photo",
    "zoz_read_office_room_image",
    "zoz_office_catalog",
    "zoz_close_office_processes",
    "zoz_record_office_latency",
    "zoz_claude_remote_token_status",
    "zoz_set_claude_remote_token",
    "zoz_remove_claude_remote_token",
    "zoz_remote_credentials_status",
    "zoz_remove_cursor_remote_login",
    "zoz_set_copilot_remote_token",
    "zoz_remove_copilot_remote_token",
    "zoz_list_global_skills",
    "zoz_set_default_model",
    "zoz_login",
    "zoz_logout",
    "zoz_login_input",
    "zoz_cancel_login",
    "cleanup_task_worktree",
    "detect_project_run",
    "get_project_run",
    "git_branch_snapshot",
    "git_checkout_branch",
    "git_create_branch",
    "git_delete_branch",
    "git_ensure_repo",
    "git_finish_task_branch",
    "git_merge_branches",
    "git_prepare_task_branch",
    "git_preview_branch",
    "git_project_release",
    "git_push_branch",
    "git_snapshot",
    "git_sync_branch",
    "git_sync_pushed_task_branch",
    "git_zivivuv_tree",
    "mcp_call",
    "mcp_delete_credential",
    "mcp_forget_server_credentials",
    "mcp_list_credentials",
    "mcp_list_oauth",
    "mcp_list_tools",
    "mcp_login",
    "mcp_set_credential",
    "run_plan_check",
    "start_project_run",
    "stop_project_run",
    "zoz_isolation_status",
    "media_permission_status",
    "native_calls_diagnostics",
    "native_media_audio_levels",
    "native_media_capture",
    "native_peer_bitrate",
    "native_peer_ice",
    "native_peer_relayed",
    "native_peer_replace",
    "native_peer_sdp",
    "native_peer_slots",
    "native_peer_stop_slots",
    "native_peer_wait_outbound",
    "native_screen_capture",
    "native_screen_sources",
    "request_media_permission",
    "desktop_env_choose_node",
    "desktop_env_install",
    "desktop_env_status",
    "fetch_desktop_release_manifest",
    "install_desktop_update",
    "pick_directory",
    "pick_node_binary",
    "terminal_open",
    "zoz_node_status",
    "zoz_set_node_path",
};

TEST(CommandTableTest, TheListsAreTheSystemsCommandSet) {
  // A set silently swallows a name written twice, so a repeated or lost line shows up as a wrong
  // size.
  EXPECT_EQ(kSync.size(), 31u);
  EXPECT_EQ(kAsync.size(), 82u);
  // A name in both sets would be checked as Sync only, since both tests below look at kSync first.
  for (const auto& name : kSync) EXPECT_FALSE(kAsync.contains(name)) << name;
}

TEST(CommandTableTest, EveryBoundRowHasItsSystemNameAndMode) {
  std::set<std::string> seen;
  for (const auto& row : build_command_table()) {
    // insert() reports false when the name was already there, which catches a command bound by two
    // rows.
    EXPECT_TRUE(seen.insert(row.name).second) << "listed twice: " << row.name;
    // This command is in neither set, so it has to be picked out before the lookups or it would
    // end up in the failure branch.
    if (row.name == "native_screen_uses_system_picker") {
      EXPECT_EQ(row.mode, CommandMode::AnsweredFalse);
    } else if (kSync.contains(row.name)) {
      EXPECT_EQ(row.mode, CommandMode::Sync) << row.name;
      // The mode alone is not enough: the row must also hold a handler of the matching kind.
      EXPECT_TRUE(row.sync) << row.name;
    } else if (kAsync.contains(row.name)) {
      EXPECT_EQ(row.mode, CommandMode::Async) << row.name;
      EXPECT_TRUE(row.async) << row.name;
    } else {
      // Records a failure without leaving the loop, so one run names every unknown command.
      ADD_FAILURE() << "not a command of the system: " << row.name;
    }
  }
  // The loop sees just the rows that exist and can't notice an absent one. The test below covers
  // the absence of the other commands.
  EXPECT_TRUE(seen.contains("native_screen_uses_system_picker"));
}

// A dropped, added or re-moded command shows up by name.
TEST(CommandTableTest, TheTableHoldsAllHundredAndFourteenCommandsEachInItsMode) {
  // Built from the two sets and the one special command, then compared with the real table in both
  // directions.
  std::map<std::string, CommandMode> expected = {
      {"native_screen_uses_system_picker", CommandMode::AnsweredFalse}};
  for (const auto& name : kSync) expected.emplace(name, CommandMode::Sync);
  for (const auto& name : kAsync) expected.emplace(name, CommandMode::Async);
  // 1 + 31 + 82 = 114. A name shared by the sets would be merged by the map and make this smaller.
  // It is an ASSERT because the comparisons below mean nothing with a wrong list.
  ASSERT_EQ(expected.size(), 114u);

  std::map<std::string, CommandMode> bound;
  // Counted apart from the map, which keeps one entry per name: 115 rows with one repeated name
  // would still leave 114 entries in `bound`.
  std::size_t rows = 0;
  for (const auto& row : build_command_table()) {
    bound.emplace(row.name, row.mode);
    ++rows;
  }
  EXPECT_EQ(rows, 114u);
  for (const auto& [name, mode] : expected) {
    // Looked up with find() so that a missing command is reported by name and not compared against
    // a default mode.
    auto found = bound.find(name);
    if (found == bound.end()) {
      ADD_FAILURE() << "missing from the table: " << name;
    } else {
      EXPECT_EQ(found->second, mode) << name;
    }
  }
  // The opposite direction: a command that is bound but not expected.
  for (const auto& [name, mode] : bound) EXPECT_TRUE(expected.contains(name)) << "extra: " << name;
  // Counts the modes in the real table, not in the expected one. When a command changes mode, two
  // of the totals below move, while the lookups above name the command.
  const auto count = [&](CommandMode mode) {
    return std::ranges::count_if(bound, [&](const auto& entry) { return entry.second == mode; });
  };
  EXPECT_EQ(count(CommandMode::Sync), 31);
  EXPECT_EQ(count(CommandMode::Async), 82);
  EXPECT_EQ(count(CommandMode::AnsweredFalse), 1);
}

}  // namespace
}  // namespace ruvovi
