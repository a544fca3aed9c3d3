#include "app/zeziza_chat.hpp"

#include <array>

namespace ruvovi {
namespace {

constexpr std::array<std::string_view, 3> kViewNames = {"updates", "chat", "tasks"};
constexpr std::string_view kRefusedWindow = "Finestra non autorizzata";

Result<ChatView> view_named(const std::string& name) {
  RUVOVI_TRY(index, variant_index(name, kViewNames));
  return static_cast<ChatView>(index);
}

Result<Answer> open_zeziza_chat(Invocation& call) {
  RUVOVI_TRY(scope, call.args.required<ChatScope>("scope"));
  if (call.window_label != kZezizaLabel && call.window_label != "main")
    return fail(std::string(kRefusedWindow));
  if (auto done = open_zeziza_chat_request(call.app, std::move(scope)); !done)
    return fail(done.error());
  return Answer(Json(nullptr));
}

Result<Answer> take_zeziza_chat_request(Invocation& call) {
  if (call.window_label != kZezizaLabel) return fail(std::string(kRefusedWindow));
  RUVOVI_TRY(state, call.app.states.require<ZezizaState>("ZezizaState"));
  std::optional<ChatScope> taken;
  {
    std::lock_guard lock(state->mutex);
    taken = std::exchange(state->pending_chat, std::nullopt);
  }
  if (!taken) return Answer(Json(nullptr));
  return Answer(chat_scope_json(*taken));
}

}  // namespace

Result<ChatView> ArgDecoder<ChatView>::decode(const Json& value) {
  if (value.is_string()) return view_named(value.get<std::string>());
  if (value.is_object()) {
    if (value.size() != 1) return fail(invalid_value(value, "map with a single key"));
    RUVOVI_TRY(view, view_named(value.begin().key()));
    if (!value.begin()->is_null()) return fail(invalid_type(*value.begin(), "unit variant"));
    return view;
  }
  return fail(invalid_type(value, "enum ChatView"));
}

Result<ChatScope> ArgDecoder<ChatScope>::decode(const Json& value) {
  RUVOVI_TRY(record, RecordReader::open(value, "ChatScope", 5));
  ChatScope scope;
  RUVOVI_TRY(view, record.optional<ChatView>(0, "view"));
  RUVOVI_TRY(message_id, record.optional<std::string>(1, "messageId"));
  RUVOVI_TRY(project_id, record.optional<std::string>(2, "projectId"));
  RUVOVI_TRY(task_id, record.optional<std::string>(3, "taskId"));
  RUVOVI_TRY(question, record.optional<std::string>(4, "question"));
  return ChatScope{view, std::move(message_id), std::move(project_id), std::move(task_id),
                   std::move(question)};
}

OrderedJson chat_scope_json(const ChatScope& scope) {
  OrderedJson out = OrderedJson::object();
  if (scope.view) out["view"] = kViewNames[static_cast<std::size_t>(*scope.view)];
  auto put = [&out](const char* key, const std::optional<std::string>& text) {
    if (text) out[key] = *text;
  };
  put("messageId", scope.message_id);
  put("projectId", scope.project_id);
  put("taskId", scope.task_id);
  put("question", scope.question);
  return out;
}

Result<void> open_zeziza_chat_request(App& app, ChatScope scope) {
  RUVOVI_TRY(state, app.states.require<ZezizaState>("ZezizaState"));
  {
    std::lock_guard lock(state->mutex);
    state->pending_chat = std::move(scope);
  }
  return app.shell.emit_to(kZezizaLabel, "desktop-zeziza-open", "null");
}

CommandTable zeziza_command_rows() {
  CommandTable rows;
  rows.push_back(sync_row("open_zeziza_chat", open_zeziza_chat));
  rows.push_back(sync_row("take_zeziza_chat_request", take_zeziza_chat_request));
  return rows;
}

}  // namespace ruvovi
