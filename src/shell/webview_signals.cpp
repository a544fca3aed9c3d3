#include "shell/app_origin.hpp"
#include "shell/bridge_script.hpp"
#include "shell/shell_core.hpp"

namespace ruvovi {
namespace {

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<AppWindow*>(data);
  ShellCore& core = *window->core;
  if (event == WEBKIT_LOAD_STARTED) {
    core.payloads.drop_for(window->label);
    if (core.handlers.page_load) core.handlers.page_load(window->label, PageLoad::Started);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    if (core.handlers.page_load) core.handlers.page_load(window->label, PageLoad::Finished);
  }
}

// A window never leaves the application's origin: WebKit does not say which frame
// a navigation is for, so the main frame's document is refused when it arrives.
// Frames inside a page may show other origins; they never get the bridge.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
  const char* uri =
      webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  if (!uri || !is_app_origin_url(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer data) {
  auto* opener = static_cast<AppWindow*>(data);
  ShellCore& core = *opener->core;
  if (!core.handlers.new_window) return nullptr;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  NewWindowRequest request{opener->label, uri ? uri : "", std::nullopt, std::nullopt};
  auto spec = core.handlers.new_window(request);
  if (!spec) return nullptr;  // refused: no window, and no outside browser either
  auto built = build_window(core, *spec, view);
  if (!built) return nullptr;
  return GTK_WIDGET((*built)->view);
}

// A page-opened window: the size and place the page asked for, then shown.
void on_ready_to_show(WebKitWebView* view, gpointer data) {
  auto* window = static_cast<AppWindow*>(data);
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &geometry);
  if (geometry.width > 0 && geometry.height > 0)
    gtk_window_resize(window->window, geometry.width, geometry.height);
  if (geometry.x != 0 || geometry.y != 0) gtk_window_move(window->window, geometry.x, geometry.y);
  if (window->shown_when_ready) {
    gtk_window_deiconify(window->window);
    gtk_widget_show(GTK_WIDGET(window->window));
  }
}

// window.close() from the page: the same road as the user's close button.
void on_close(WebKitWebView*, gpointer data) {
  close_window_request(*static_cast<AppWindow*>(data));
}

}  // namespace

WebKitUserScript* new_bridge_user_script() {
  static const char* const allowed[] = {"ruvovi://localhost/*", nullptr};
  return webkit_user_script_new(bridge_script().data(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
}

void connect_webview_signals(AppWindow& window) {
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &window);
  g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
  g_signal_connect(window.view, "create", G_CALLBACK(on_create), &window);
  g_signal_connect(window.view, "ready-to-show", G_CALLBACK(on_ready_to_show), &window);
  g_signal_connect(window.view, "close", G_CALLBACK(on_close), &window);
}

}  // namespace ruvovi
