// The floor under the bridge's round trip: a bare WebKitGTK page that POSTs a small
// JSON body to a custom scheme whose handler reads it and answers it back, timed
// the way the application's page times its invokes, and beside it, in turns, the
// same body through a script message handler that replies; then both with a 1 MB
// body, and with bodies of 2 to 256 KiB. Prints "BARE <json>" and ends. With the
// argument "small", the small bodies only.
#include <libsoup/soup.h>

#include <cstdio>
#include <string>

#include "bare_webkit_context.hpp"

namespace {

constexpr const char* kPage = R"(<!doctype html><body><script>
const viaFetch = async (body) => {
  const response = await fetch("bare://localhost/__echo", {
    method: "POST", headers: { "Content-Type": "application/json" }, body,
  });
  return response.text();
};
const viaReply = (body) => window.webkit.messageHandlers.echo.postMessage(body);
const summary = (means) => {
  const sorted = [...means].sort((a, b) => a - b);
  return { median: sorted[Math.floor(sorted.length / 2)], p90: sorted[Math.floor(sorted.length * 0.9)],
    mean: means.reduce((a, b) => a + b, 0) / means.length };
};
// Batches of each way in turn, so that both see the same load.
async function alternate(batches, batch, makeBody) {
  const fetchMeans = [], replyMeans = [];
  for (let b = 0; b < batches; ++b) {
    for (const [send, means] of [[viaFetch, fetchMeans], [viaReply, replyMeans]]) {
      const start = performance.now();
      for (let i = 0; i < batch; ++i) JSON.parse(await send(makeBody(i)));
      means.push((performance.now() - start) / batch);
    }
  }
  return { fetch: summary(fetchMeans), reply: summary(replyMeans) };
}
(async () => {
  const small = await alternate(100, 100, (i) => JSON.stringify({ value: i }));
  const smallReport = { ...small.fetch, calls: 100 * 100, reply: small.reply };
  if (location.search === "?small") {
    document.title = "BARE " + JSON.stringify(smallReport);
    return;
  }
  const megabyte = "x".repeat(1 << 20);
  const large = await alternate(10, 5, (i) => JSON.stringify({ value: i, text: megabyte }));
  // Where one way overtakes the other: the medians alone, since WebKit cuts a long title.
  const sizes = {};
  for (const kib of [2, 4, 8, 16, 64, 256]) {
    const text = "x".repeat(kib * 1024);
    const both = await alternate(20, 20, (i) => JSON.stringify({ value: i, text }));
    sizes[kib] = { fetch: both.fetch.median, reply: both.reply.median };
  }
  document.title = "BARE " + JSON.stringify({ ...smallReport, megabyte: large, sizes });
})();
</script></body>)";

void answer(WebKitURISchemeRequest* request, std::string body, const char* type) {
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  g_bytes_unref(bytes);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_content_type(response, type);
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  if (std::string_view(webkit_uri_scheme_request_get_path(request)) != "/__echo")
    return answer(request, kPage, "text/html");
  std::string body;
  if (GInputStream* stream = webkit_uri_scheme_request_get_http_body(request)) {
    char buffer[64 * 1024];
    gssize got;
    while ((got = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr)) > 0)
      body.append(buffer, static_cast<std::size_t>(got));
    g_object_unref(stream);
  }
  answer(request, std::move(body), "application/json");
}

gboolean on_reply_message(WebKitUserContentManager*, JSCValue* value,
                          WebKitScriptMessageReply* reply, gpointer) {
  char* text = jsc_value_to_string(value);
  JSCValue* echoed = jsc_value_new_string(jsc_value_get_context(value), text);
  g_free(text);
  webkit_script_message_reply_return_value(reply, echoed);
  g_object_unref(echoed);
  return TRUE;
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
  const char* title = webkit_web_view_get_title(view);
  if (!title || !g_str_has_prefix(title, "BARE ")) return;
  std::printf("%s\n", title);
  std::fflush(stdout);
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  const bool small_only = argc > 1 && std::string_view(argv[1]) == "small";
  WebKitWebContext* context = bare_web_context(on_request);
  if (!context) return 1;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(scripts, "echo", nullptr);
  g_signal_connect(scripts, "script-message-with-reply-received", G_CALLBACK(on_reply_message),
                   nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", scripts, nullptr));
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(
      view, small_only ? "bare://localhost/index.html?small" : "bare://localhost/index.html");
  gtk_main();
  return 0;
}
