#include "core/json.hpp"
#include "core/text.hpp"
#include "shell/app_origin.hpp"
#include "shell/shell_core.hpp"

namespace ruvovi {
namespace {

void evaluate(WebKitWebView* view, const std::string& script) {
  webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

// `pushEvent(name, payload, ticket)` / `pushChannel(id, payload, ticket)`: the
// payload inline when small, else a ticket the page fetches it with.
std::string push_call(ShellCore& core, AppWindow& window, std::string_view function,
                      const std::string& target, std::string payload_json) {
  if (payload_json.empty()) payload_json = "null";
  if (!is_valid_utf8(payload_json)) payload_json = to_valid_utf8(payload_json);
  std::string call = "window.__RUVOVI__&&window.__RUVOVI__.";
  call += function;
  call += '(';
  call += target;
  if (payload_json.size() <= kInlinePayloadLimit) {
    call += ',' + payload_json + ",null)";
  } else {
    call += ",null,\"" + core.payloads.put(window.label, std::move(payload_json)) + "\")";
  }
  return call;
}

}  // namespace

bool shows_app_page(const AppWindow& window) {
  const char* uri = webkit_web_view_get_uri(window.view);
  return uri && is_app_origin_url(uri);
}

void push_event(ShellCore& core, AppWindow& window, std::string_view event,
                const std::string& payload_json) {
  if (!shows_app_page(window)) return;
  const std::string name = Json(to_valid_utf8(event)).dump();
  evaluate(window.view, push_call(core, window, "pushEvent", name, payload_json));
}

void push_channel(ShellCore& core, AppWindow& window, std::uint64_t id, std::string payload_json) {
  if (!shows_app_page(window)) return;
  evaluate(window.view,
           push_call(core, window, "pushChannel", std::to_string(id), std::move(payload_json)));
}

void answer_payload(ShellCore& core, WebKitURISchemeRequest* request, std::string_view ticket) {
  AppWindow* window = bridge_caller(core, request);
  if (!window) return answer_status(request, 403, "forbidden");
  auto payload = core.payloads.take(ticket, window->label);
  if (!payload) return answer_status(request, 404, "not found");
  answer_body(request, std::move(*payload), "application/json");
}

}  // namespace ruvovi
