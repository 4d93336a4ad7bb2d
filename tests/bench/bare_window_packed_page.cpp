// The yardstick of the start-up benchmark (tests/bench/startup.sh): a bare
// WebKitGTK window that shows the kiosk's packed page through the same kiosk://
// scheme, and does nothing else the host does: no bridge, no content policy or
// nonces, no navigation rules, no single instance, settings or services.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "embed/asset_server.h"
#include "embed/embedded_files.h"

namespace {

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const kiosk::embed::EmbeddedFile* file =
      kiosk::embed::resolve(kiosk::embed::embedded_frontend(), path ? path : "/");
  auto body = file ? kiosk::embed::decompress(*file) : std::nullopt;
  if (!body) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no file %s", path);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* kept = new std::string(std::move(*body));
  GBytes* bytes = g_bytes_new_with_free_func(
      kept->data(), kept->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, kept);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  const std::string type(file->content_type);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(g_bytes_get_size(bytes)),
                                   type.c_str());
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // Website data in a folder of the run, as the kiosk keeps its own.
  const char* home = std::getenv("XDG_DATA_HOME");
  const std::string base = std::string(home ? home : g_get_tmp_dir()) + "/bare-window-packed-page";
  const std::string data = base + "/data", cache = base + "/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "kiosk", serve, nullptr, nullptr);
  // The page's module scripts need a secure, CORS-enabled scheme, as in the kiosk.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "kiosk");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "kiosk");

  GtkWidget* view = webkit_web_view_new_with_context(context);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1080, 1920);
  gtk_widget_set_size_request(window, 1080, 1920);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_fullscreen(GTK_WINDOW(window));
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "kiosk://app/");
  gtk_main();
  g_object_unref(context);
  return 0;
}
