#include "shell/app_origin.hpp"
#include "shell/bridge_script.hpp"
#include "shell/bridge_secret.hpp"
#include "shell/shell_core.hpp"

namespace ruvovi {
namespace {

// A page of ours starts when its document commits: a refused navigation starts a
// load too, but never commits, and leaves the page, its calls and payloads alone.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* window = static_cast<AppWindow*>(data);
  ShellCore& core = *window->core;
  if (event == WEBKIT_LOAD_COMMITTED) {
    core.payloads.drop_for(window->label);
    window->page.reset();
    if (core.handlers.page_load && shows_app_page(*window))
      core.handlers.page_load(window->label, PageLoad::Started);
  } else if (event == WEBKIT_LOAD_FINISHED) {
    if (core.handlers.page_load) core.handlers.page_load(window->label, PageLoad::Finished);
  }
}

// Documents that come from no response: "about:blank" and the like. Only frames
// may show them ("about:srcdoc" is never a window's), and a frame refused one
// keeps its first, empty document.
bool is_responseless_document(std::string_view uri) {
  return uri.starts_with("about:") && uri != "about:srcdoc";
}

// A window never leaves the application's origin. WebKit does not say which frame
// a navigation is for: documents without a response are refused when asked for,
// and the main frame's document from elsewhere when its response arrives (the
// bridge keeps our page's own outside links from starting a load at all). Frames
// inside a page may show other origins; they never get the bridge.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(
        webkit_navigation_policy_decision_get_navigation_action(navigation)));
    if (uri && is_responseless_document(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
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
  request.from_app_page = shows_app_page(*opener) &&
                          core.open_marked_by == webkit_web_view_get_user_content_manager(view);
  core.open_marked_by = nullptr;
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

WebKitUserScript* new_bridge_user_script(const ShellCore& core) {
  static const char* const allowed[] = {"ruvovi://localhost/*", nullptr};
  const std::string script = bridge_script(core.request_secret, core.open_token);
  return webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
}

void on_open_mark(WebKitUserContentManager* content, WebKitJavascriptResult* message,
                  gpointer data) {
  auto& core = *static_cast<ShellCore*>(data);
  char* text = jsc_value_to_string(webkit_javascript_result_get_js_value(message));
  core.open_marked_by = matches_secret(core.open_token, text) ? content : nullptr;
  g_free(text);
}

}  // namespace

void add_bridge(ShellCore& core, WebKitUserContentManager* content) {
  WebKitUserScript* bridge = new_bridge_user_script(core);
  webkit_user_content_manager_add_script(content, bridge);
  webkit_user_script_unref(bridge);
  const std::string signal = std::string("script-message-received::") + kOpenMarkHandler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_open_mark), &core);
  webkit_user_content_manager_register_script_message_handler(content, kOpenMarkHandler);
  add_message_invoke(core, content);
}

void connect_webview_signals(AppWindow& window) {
  g_signal_connect(window.view, "load-changed", G_CALLBACK(on_load_changed), &window);
  g_signal_connect(window.view, "decide-policy", G_CALLBACK(on_decide_policy), &window);
  g_signal_connect(window.view, "create", G_CALLBACK(on_create), &window);
  g_signal_connect(window.view, "ready-to-show", G_CALLBACK(on_ready_to_show), &window);
  g_signal_connect(window.view, "close", G_CALLBACK(on_close), &window);
}

}  // namespace ruvovi
