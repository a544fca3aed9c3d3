#pragma once
// The mascot's chat hand-off: a request waits in `ZezizaState` until the mascot
// window takes it; every request tells the mascot window with "desktop-zeziza-open".
#include <mutex>
#include <optional>
#include <string>

#include "core/app.hpp"
#include "core/command.hpp"
#include "core/decode.hpp"

namespace ruvovi {

inline constexpr std::string_view kZezizaLabel = "desktop-avatar";

enum class ChatView { Updates, Chat, Tasks };

struct ChatScope {
  std::optional<ChatView> view;
  std::optional<std::string> message_id;
  std::optional<std::string> project_id;
  std::optional<std::string> task_id;
  std::optional<std::string> question;
};

template <>
struct ArgDecoder<ChatView> {
  static Result<ChatView> decode(const Json& value);
};
template <>
struct ArgDecoder<ChatScope> {
  static Result<ChatScope> decode(const Json& value);
};

// Only the members present, in the order view, messageId, projectId, taskId, question.
OrderedJson chat_scope_json(const ChatScope& scope);

struct ZezizaState {
  std::mutex mutex;
  std::optional<ChatScope> pending_chat;
};

// Stores the request (replacing an uncollected one) and tells the mascot window.
Result<void> open_zeziza_chat_request(App& app, ChatScope scope);

// open_zeziza_chat and take_zeziza_chat_request.
CommandTable zeziza_command_rows();

}  // namespace ruvovi
