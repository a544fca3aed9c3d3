#include "engine/engine_commands.hpp"

#include "engine/forwarded_command.hpp"
#include "engine/session_routing.hpp"

namespace ruvovi::engine {

std::vector<CommandRow> engine_command_rows() {
  std::vector<CommandRow> rows;
  for (ForwardedCommand command : {
           ForwardedCommand{"zoz_catalog", "catalog", {}, {}},
           // Agent sessions.
           ForwardedCommand{"zoz_prompt", "prompt", {map_or_null_arg("input")}, route_prompt},
           ForwardedCommand{
               "zoz_document_workspace", "documentWorkspace", {value_arg("input")}, {}},
           ForwardedCommand{"zoz_abort", "abort", {text_arg("sessionKey")}, route_by_session},
           ForwardedCommand{"zoz_respond_request",
                            "respondRequest",
                            {text_arg("sessionKey"), text_arg("requestId"), value_arg("answer")},
                            route_by_session},
           ForwardedCommand{
               "zoz_wait_prompt", "waitPrompt", {text_arg("sessionKey")}, route_by_session},
           // The office.
           ForwardedCommand{"zoz_office_catalog",
                            "officeCatalog",
                            {optional_arg<std::string>("providerId")},
                            {}},
           ForwardedCommand{"zoz_prepare_office_room_image", "prepareOfficeRoomImage", {}, {}},
           ForwardedCommand{"zoz_read_office_room_image",
                            "readOfficeRoomImage",
                            {text_arg("imageId"), flag_arg("singleImage")},
                            {}},
           ForwardedCommand{"zoz_prepare_office_character_photo",
                            "prepareOfficeCharacterPhoto",
                            {text_arg("src")},
                            {}},
           ForwardedCommand{"zoz_read_office_character_photo",
                            "readOfficeCharacterPhoto",
                            {text_arg("imageId")},
                            {}},
           ForwardedCommand{"zoz_remove_office_character_photo",
                            "removeOfficeCharacterPhoto",
                            {text_arg("imageId")},
                            {}},
           ForwardedCommand{"zoz_close_office_processes", "closeOfficeProcesses", {}, {}},
           ForwardedCommand{
               "zoz_record_office_latency", "recordOfficeLatency", {value_arg("sample")}, {}},
           // Remote credentials.
           ForwardedCommand{
               "zoz_claude_remote_token_status", "claudeCodeRemoteTokenStatus", {}, {}},
           ForwardedCommand{"zoz_set_claude_remote_token",
                            "setClaudeCodeRemoteToken",
                            {secret_text_arg("token")},
                            {}},
           ForwardedCommand{
               "zoz_remove_claude_remote_token", "removeClaudeCodeRemoteToken", {}, {}},
           ForwardedCommand{"zoz_remote_credentials_status", "remoteCredentialsStatus", {}, {}},
           ForwardedCommand{"zoz_remove_cursor_remote_login", "removeCursorRemoteLogin", {}, {}},
           ForwardedCommand{"zoz_set_copilot_remote_token",
                            "setCopilotRemoteToken",
                            {secret_text_arg("token")},
                            {}},
           ForwardedCommand{"zoz_remove_copilot_remote_token", "removeCopilotRemoteToken", {}, {}},
           // Provider logins and models.
           ForwardedCommand{"zoz_list_global_skills", "listGlobalSkills", {}, {}},
           ForwardedCommand{"zoz_login",
                            "login",
                            {text_arg("providerId"), optional_arg<bool>("remote", Json(false))},
                            {}},
           ForwardedCommand{"zoz_login_input", "loginInput", {secret_text_arg("value")}, {}},
           ForwardedCommand{"zoz_cancel_login", "cancelLogin", {}, {}},
           ForwardedCommand{"zoz_logout", "logout", {text_arg("providerId")}, {}},
           ForwardedCommand{"zoz_set_default_model",
                            "setDefaultModel",
                            {text_arg("providerId"), text_arg("modelId")},
                            {}},
       }) {
    rows.push_back(forwarded_row(std::move(command)));
  }
  return rows;
}

}  // namespace ruvovi::engine
