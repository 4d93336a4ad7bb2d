#include "host/scheme_handler.h"

#include <fmt/core.h>

#include "host/navigation.h"

namespace kiosk::host {
namespace {

void finish_with(WebKitURISchemeRequest* request, embed::AssetResponse&& answer) {
  // The stream keeps the body alive for as long as WebKit reads it.
  auto* body = new std::string(std::move(answer.body));
  // The string was moved to the heap because WebKit may read the stream after this function
  // returns; the free function deletes it when the last reference to the bytes goes.
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  const gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
  // The stream holds its own reference to the bytes, so this one can be dropped.
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, answer.status, nullptr);
  webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // fetch() sees only what is in the headers, not the response's own type.
  soup_message_headers_append(headers, "Content-Type", answer.content_type.c_str());
  if (answer.csp)
    soup_message_headers_append(headers, "Content-Security-Policy", answer.csp->c_str());
  // The response takes ownership of the headers, so they are not unreferenced here.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& server = *static_cast<const embed::AssetServer*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (uri == nullptr || !is_app_address(uri)) {
    GError* error =
        g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown address %s", uri ? uri : "(none)");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  embed::AssetResponse answer = server.serve(path ? path : "/");
  // Any other status is only logged; the answer still reaches the page with its own status and
  // body.
  if (answer.status != 200) {
    fmt::print(stderr, "[host] {} answered {}: {}\n", uri, answer.status, answer.body);
  }
  finish_with(request, std::move(answer));
}

}  // namespace

void register_app_scheme(WebKitWebContext* context, const embed::AssetServer& server) {
  // The callback data is an untyped non-const pointer, hence the cast; serve turns it back into a
  // const reference.
  webkit_web_context_register_uri_scheme(context, "kiosk", serve,
                                         const_cast<embed::AssetServer*>(&server), nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(sm, "kiosk");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, "kiosk");
}

}  // namespace kiosk::host
