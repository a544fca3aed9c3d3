#include <libsoup/soup.h>

#include "shell/app_origin.hpp"
#include "shell/shell_core.hpp"

namespace ruvovi {
namespace {

void serve_asset(ShellCore& core, WebKitURISchemeRequest* request, std::string_view path) {
  auto asset = core.options.assets ? core.options.assets(path)
                                   : Result<std::optional<AssetBody>>(std::nullopt);
  if (!asset) return answer_status(request, 500, asset.error());
  if (!*asset) return answer_status(request, 404, "not found");
  answer_body(request, std::move((*asset)->bytes), (*asset)->mime_type.c_str());
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& core = *static_cast<ShellCore*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  if (!uri || !is_app_origin_url(uri) || !raw_path) return answer_status(request, 404, "not found");
  std::string_view path = raw_path;
  if (path.starts_with(kIpcPrefix)) {
    auto command = ipc_command_of(path);
    if (!command) return answer_status(request, 400, "malformed command name");
    return answer_ipc(core, request, std::move(*command));
  }
  if (path.starts_with(kPayloadPrefix))
    return answer_payload(core, request, path.substr(kPayloadPrefix.size()));
  if (path == kListenPath) return answer_listen(core, request);
  if (path == kWindowTokenPath) return answer_window_token(core, request);
  serve_asset(core, request, path);
}

}  // namespace

void register_app_scheme(ShellCore& core) {
  std::string scheme(kAppScheme);
  webkit_web_context_register_uri_scheme(core.context, scheme.c_str(), on_scheme_request, &core,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(core.context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
}

void answer_with(WebKitURISchemeRequest* request, int status, std::string body,
                 const char* mime_type) {
  // The body is handed to WebKit without a copy and freed when the stream is done.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer text) { delete static_cast<std::string*>(text); },
      owned);
  const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_content_type(response, mime_type);
  // Without explicit headers the page's fetch sees no Content-Type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime_type);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void answer_body(WebKitURISchemeRequest* request, std::string body, const char* mime_type) {
  answer_with(request, 200, std::move(body), mime_type);
}

void answer_status(WebKitURISchemeRequest* request, int status, std::string_view text) {
  answer_with(request, status, std::string(text), "text/plain; charset=utf-8");
}

}  // namespace ruvovi
