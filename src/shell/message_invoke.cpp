// Small commands also travel as script messages with a reply, which cost a page less
// than a request to the scheme. Any frame can post such a message and its signal names
// no webview, so each one carries a token that the bridge of a top-level page of ours
// made and gave the shell through the scheme, with the launch's secret: the token
// names the window, and only that bridge holds it.
#include "core/text.hpp"
#include "shell/app_origin.hpp"
#include "shell/bridge_script.hpp"
#include "shell/bridge_secret.hpp"
#include "shell/invoke_message.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell_core.hpp"

namespace ruvovi {
namespace {

AppWindow* token_holder(ShellCore& core, std::string_view token) {
  const std::string given(token);
  for (auto& [label, window] : core.windows) {
    if (matches_secret(window->message_token, given.c_str()))
      return shows_app_page(*window) ? window.get() : nullptr;
  }
  return nullptr;
}

JSCValue* text_value(JSCContext* context, char tag, std::string_view text) {
  auto* owned = new std::string(1, tag);
  if (is_valid_utf8(text)) {
    owned->append(text);
  } else {
    owned->append(to_valid_utf8(text));
  }
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      owned);
  JSCValue* value = jsc_value_new_string_from_bytes(context, bytes);
  g_bytes_unref(bytes);
  return value;
}

// Where an answer goes: the asking window, which may close before it is settled.
struct Asker {
  ShellCore& core;
  std::string label;
  WebKitScriptMessageReply* reply;
  JSCContext* context;
};

// The bridge reads "j" + JSON, "e" + the rejection's text, or "b" + the ticket of bytes
// it fetches from the scheme: a reply cannot carry an ArrayBuffer.
JSCValue* answer_value(Asker& asker, Result<Answer> outcome) {
  if (!outcome) return text_value(asker.context, 'e', outcome.error());
  auto* bytes = std::get_if<Bytes>(&*outcome);
  if (!bytes) return text_value(asker.context, 'j', answer_json_text(*outcome));
  if (!asker.core.windows.contains(asker.label)) return text_value(asker.context, 'e', "gone");
  std::string body(bytes->begin(), bytes->end());
  return text_value(asker.context, 'b',
                    asker.core.payloads.put(asker.label, std::move(body), kBytesType));
}

void reply(Asker& asker, Result<Answer> outcome) {
  JSCValue* value = answer_value(asker, std::move(outcome));
  webkit_script_message_reply_return_value(asker.reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(asker.reply);
  g_object_unref(asker.context);
}

// Settles from any thread; WebKit and JSC are only touched on the main thread.
Responder responder_for(ShellCore& core, std::string label, WebKitScriptMessageReply* message_reply,
                        JSCContext* context) {
  webkit_script_message_reply_ref(message_reply);
  g_object_ref(context);
  Asker asker{core, std::move(label), message_reply, context};
  return Responder([asker = std::move(asker)](Result<Answer> outcome) mutable {
    if (on_main_thread()) return reply(asker, std::move(outcome));
    post_to_main([asker = std::move(asker), outcome = std::move(outcome)]() mutable {
      reply(asker, std::move(outcome));
    });
  });
}

gboolean on_invoke_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* message_reply, gpointer data) {
  auto& core = *static_cast<ShellCore*>(data);
  JSCContext* context = jsc_value_get_context(value);
  GBytes* bytes = jsc_value_is_string(value) ? jsc_value_to_string_as_bytes(value) : nullptr;
  gsize size = 0;
  const auto* start = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
  const auto message = split_invoke_message(std::string_view(start ? start : "", size));
  AppWindow* window = message ? token_holder(core, message->token) : nullptr;
  Responder responder = responder_for(core, window ? window->label : "", message_reply, context);
  if (!window) {
    if (bytes) g_bytes_unref(bytes);
    responder.reject("forbidden");
    return TRUE;
  }
  auto command = command_name_of(message->encoded_name);
  auto payload = json_payload(message->arguments);
  g_bytes_unref(bytes);
  if (!command) {
    responder.reject("malformed command name");
  } else if (!payload) {
    responder.reject(std::move(payload).error());
  } else {
    run_command(core, *window, std::move(*command), std::move(*payload), std::move(responder));
  }
  return TRUE;
}

}  // namespace

void add_message_invoke(ShellCore& core, WebKitUserContentManager* content) {
  const std::string signal = std::string("script-message-with-reply-received::") + kInvokeHandler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_invoke_message), &core);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kInvokeHandler,
                                                                         nullptr);
}

// The bridge's token arrives as the body of a request with the launch's secret, whose
// webview the scheme knows; a page's new token replaces the one before.
void answer_window_token(ShellCore& core, WebKitURISchemeRequest* request) {
  AppWindow* window = bridge_caller(core, request);
  if (!window) return answer_status(request, 403, "forbidden");
  std::string token = read_request_body(request);
  if (!is_message_token(token)) return answer_status(request, 400, "malformed token");
  window->message_token = std::move(token);
  answer_body(request, "null", "application/json");
}

}  // namespace ruvovi
