// The yardstick of the memory benchmark (tests/bench/memory.sh): a bare
// WebKitGTK window with an empty page, nothing of the kiosk's own (no scheme,
// bridge, content policy, services or page). What the kiosk uses above this is
// its own share.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

#include "host/rendering.h"

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  // Website data in a folder of the run, never in the user's own.
  const char* home = std::getenv("XDG_DATA_HOME");
  const std::string base = std::string(home ? home : g_get_tmp_dir()) + "/bare-window-empty-page";
  const std::string data = base + "/data", cache = base + "/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  // The engine draws as the kiosk's does, so that the difference is the kiosk's own.
  WebKitSettings* settings = webkit_settings_new();
  kiosk::host::choose_rendering(settings);
  GtkWidget* view = GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings, nullptr));
  g_object_unref(settings);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1080, 1920);
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><html><body></body></html>",
                            "about:blank");
  gtk_main();
  g_object_unref(context);
  return 0;
}
