// Commands arrive as POST requests to "/__ipc/<command>". WebKit names the asking
// webview and gives every request from another origin (a frame inside an
// application page, sandboxed frames as "null") an Origin header; the page's own
// requests carry none or ours.
#include <libsoup/soup.h>

#include "shell/app_origin.hpp"
#include "shell/main_thread.hpp"
#include "shell/shell_core.hpp"

namespace ruvovi {
namespace {

std::string read_body(WebKitURISchemeRequest* request) {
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

const char* header(WebKitURISchemeRequest* request, const char* name) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  return headers ? soup_message_headers_get_one(headers, name) : nullptr;
}

Result<Payload> payload_of(WebKitURISchemeRequest* request) {
  std::string body = read_body(request);
  const char* type = header(request, "Content-Type");
  if (type && std::string_view(type).starts_with("application/octet-stream")) {
    return Payload(Bytes(body.begin(), body.end()));
  }
  if (body.empty()) return Payload(Json::object());
  Json value = Json::parse(body, nullptr, false);
  if (value.is_discarded()) return fail("the arguments are not valid JSON");
  return Payload(std::move(value));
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

}  // namespace

void answer_ipc(ShellCore& core, WebKitURISchemeRequest* request, std::string command) {
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!method || std::string_view(method) != "POST")
    return answer_status(request, 405, "method not allowed");
  const char* origin = header(request, "Origin");
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  AppWindow* window = view ? core.find(view) : nullptr;
  const bool own_origin = !origin || std::string_view(origin) == kAppOrigin;
  if (!own_origin || !window || !shows_app_page(*window)) {
    return answer_status(request, 403, "forbidden");
  }
  auto payload = payload_of(request);
  if (!payload) return answer_with(request, 500, payload.error(), "text/plain; charset=utf-8");

  Request invoke{command, std::move(*payload), window->label, responder_for(request)};
  bool handled = core.handlers.invoke && core.handlers.invoke(invoke);
  if (!handled) invoke.responder.reject("Command " + command + " not found");
}

}  // namespace ruvovi
