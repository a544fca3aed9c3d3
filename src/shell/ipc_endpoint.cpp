// Commands arrive as POST requests to "/__ipc/<command>". Only the bridge of a
// top-level page of our origin holds the launch's secret; a request without it is
// refused before its body is read (WebKit crashes reading some bodies the bridge
// never makes, e.g. a Blob's). The Origin header, when WebKit sends one, and the
// asking webview must be ours as well.
#include <libsoup/soup.h>

#include "core/outside_json.hpp"
#include "shell/app_origin.hpp"
#include "shell/bridge_secret.hpp"
#include "shell/main_thread.hpp"
#include "shell/plugin_access.hpp"
#include "shell/plugin_commands.hpp"
#include "shell/shell_core.hpp"

namespace ruvovi {
namespace {

enum class BodyKind { Json, Bytes };

const char* header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  return headers ? soup_message_headers_get_one(headers, name) : nullptr;
}

// The two content types the bridge sends; anything else is not its request.
std::optional<BodyKind> body_kind(WebKitURISchemeRequest* request) {
  const char* type = header(request, "Content-Type");
  if (!type) return std::nullopt;
  std::string_view text = type;
  if (text == "application/json") return BodyKind::Json;
  if (text == "application/octet-stream") return BodyKind::Bytes;
  return std::nullopt;
}

Result<Payload> payload_of(WebKitURISchemeRequest* request, BodyKind kind) {
  std::string body = read_request_body(request);
  if (kind == BodyKind::Bytes) return Payload(Bytes(body.begin(), body.end()));
  return json_payload(body);
}

void finish(WebKitURISchemeRequest* request, Result<Answer> outcome) {
  if (!outcome) {
    answer_with(request, 500, std::move(outcome).error(), "text/plain; charset=utf-8");
  } else if (auto* bytes = std::get_if<Bytes>(&*outcome)) {
    answer_body(request, std::string(bytes->begin(), bytes->end()), "application/octet-stream");
  } else {
    answer_body(request, answer_json_text(*outcome), "application/json");
  }
  g_object_unref(request);
}

// Settles from any thread; WebKit is only touched on the main thread.
Responder responder_for(WebKitURISchemeRequest* request) {
  g_object_ref(request);
  return Responder([request](Result<Answer> outcome) mutable {
    if (on_main_thread()) return finish(request, std::move(outcome));
    post_to_main(
        [request, outcome = std::move(outcome)]() mutable { finish(request, std::move(outcome)); });
  });
}

// The access list governs the shell's plugin commands only.
bool answer_plugin(ShellCore& core, AppWindow& window, Request& request) {
  auto& allowed = core.handlers.plugin_allowed;
  if (!allowed || !allowed(window.label, request.command)) {
    request.responder.reject(acl_refusal(request.command));
    return true;
  }
  return invoke_plugin(core, window, request);
}

}  // namespace

Result<Payload> json_payload(std::string_view body) {
  if (body.empty()) return Payload(Json::object());
  auto value = parse_outside_json(body);
  if (!value) return fail("the arguments are " + value.error());
  return Payload(std::move(*value));
}

std::string read_request_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char buffer[64 * 1024];
  while (true) {
    gssize got = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    if (got <= 0) break;
    body.append(buffer, static_cast<std::size_t>(got));
  }
  g_object_unref(stream);
  return body;
}

AppWindow* bridge_caller(ShellCore& core, WebKitURISchemeRequest* request) {
  if (!matches_secret(core.request_secret, header(request, kBridgeHeader))) return nullptr;
  const char* origin = header(request, "Origin");
  if (origin && std::string_view(origin) != kAppOrigin) return nullptr;
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  AppWindow* window = view ? core.find(view) : nullptr;
  return window && shows_app_page(*window) ? window : nullptr;
}

void answer_ipc(ShellCore& core, WebKitURISchemeRequest* request, std::string command) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST")
    return answer_status(request, 405, "method not allowed");
  AppWindow* window = bridge_caller(core, request);
  auto kind = body_kind(request);
  if (!window || !kind) return answer_status(request, 403, "forbidden");
  auto payload = payload_of(request, *kind);
  if (!payload) return answer_with(request, 500, payload.error(), "text/plain; charset=utf-8");
  run_command(core, *window, std::move(command), std::move(*payload), responder_for(request));
}

void run_command(ShellCore& core, AppWindow& window, std::string command, Payload payload,
                 Responder responder) {
  Request invoke{command, std::move(payload), window.label, std::move(responder)};
  bool handled = is_plugin_command(command) ? answer_plugin(core, window, invoke)
                                            : core.handlers.invoke && core.handlers.invoke(invoke);
  if (!handled) invoke.responder.reject("Command " + command + " not found");
}

}  // namespace ruvovi
